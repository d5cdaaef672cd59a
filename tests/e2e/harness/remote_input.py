"""A keyboard and a pointer for a wlroots desktop through wayvnc, a VNC server that feeds what
its clients send to the compositor as a virtual keyboard and pointer: a minimal RFB 3.8 client
without authentication, which sends key and pointer events only. Unlike wtype's, the keys of
wayvnc's keyboard reach GTK's windows (zenity's boxes) too."""

import os
import socket
import struct
import subprocess

from .common import fail, wait_for
from .processes import terminate_group

# The keysyms of the keys the steps send this way.
KEYSYMS = {"Return": 0xFF0D, "Tab": 0xFF09, "Escape": 0xFF1B}
KEY_EVENT = 4
POINTER_EVENT = 5
NO_AUTHENTICATION = 1


class RemoteInput:
    """wayvnc on the desktop whose environment is given, serving one client on a Unix socket in
    folder, its output in log_path; and that client."""

    def __init__(self, environment, folder, log_path):
        self.path = os.path.join(folder, "wayvnc")
        with open(log_path, "w") as output:
            self.process = subprocess.Popen(["wayvnc", "--unix-socket", self.path],
                                            env=environment, stdin=subprocess.DEVNULL,
                                            stdout=output, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        self.log = log_path
        self.connection = None
        try:
            wait_for("wayvnc's socket", self.listening, 30)
            self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.connection.settimeout(30)
            self.connection.connect(self.path)
            self.handshake()
        except Exception:
            self.stop()
            raise

    def listening(self):
        if self.process.poll() is not None:
            with open(self.log, errors="replace") as text:
                fail(f"wayvnc ended with {self.process.returncode}: {text.read()[-1000:]}")
        return os.path.exists(self.path)

    def receive(self, size):
        data = b""
        while len(data) < size:
            chunk = self.connection.recv(size - len(data))
            if not chunk:
                fail("wayvnc closed the connection")
            data += chunk
        return data

    def handshake(self):
        """RFB 3.8: the version, no authentication, a shared session, the server's name read
        past."""
        self.receive(12)
        self.connection.sendall(b"RFB 003.008\n")
        offered = self.receive(self.receive(1)[0])
        if NO_AUTHENTICATION not in offered:
            fail(f"wayvnc asks for authentication: {list(offered)}")
        self.connection.sendall(bytes([NO_AUTHENTICATION]))
        if struct.unpack(">I", self.receive(4))[0] != 0:
            fail("wayvnc refused the connection")
        self.connection.sendall(b"\x01")
        self.receive(20)
        self.receive(struct.unpack(">I", self.receive(4))[0])

    def key(self, name, down):
        self.connection.sendall(struct.pack(">BBxxI", KEY_EVENT, int(down), KEYSYMS[name]))

    def tap(self, name):
        self.key(name, True)
        self.key(name, False)

    def point(self, x, y):
        """The pointer moved to x, y on the output, no button pressed."""
        self.connection.sendall(struct.pack(">BBHH", POINTER_EVENT, 0, x, y))

    def stop(self):
        if self.connection is not None:
            self.connection.close()
        terminate_group(self.process, 10)
