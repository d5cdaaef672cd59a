#!/usr/bin/python3
"""set_msi_summary.py MSI PACKAGE_CODE EPOCH: sets an installer's package code (the summary's
revision number) and its creation and save times, in place, which wixl sets to a random code and
the time of the build. With them fixed, the same input gives the same file byte for byte.

The summary is the "\\x05SummaryInformation" stream of the compound file; the new values take
exactly the room of the old ones, so only those bytes change: the stream is found through the
file's directory and sector tables and patched where its sectors lie."""

import struct
import sys

FREE_CHAIN_END = 0xFFFFFFFE
SUMMARY_NAME = "\x05SummaryInformation"
PID_REVISION, PID_CREATED, PID_SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64
FILETIME_FROM_UNIX = 11644473600


def chain(table, first):
    """The sectors of a chain, from its first through the table."""
    sectors = []
    while first != FREE_CHAIN_END:
        if first >= len(table) or len(sectors) > len(table):
            raise ValueError("a broken sector chain")
        sectors.append(first)
        first = table[first]
    return sectors


class CompoundFile:
    def __init__(self, data):
        if data[:8] != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
            raise ValueError("not a compound file")
        self.data = data
        self.sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini = 1 << struct.unpack_from("<H", data, 0x20)[0]
        fat_count, directory, _, self.cutoff, mini_fat, mini_fat_count, difat, difat_count = \
            struct.unpack_from("<IIIIIIII", data, 0x2C)
        fat_sectors = list(struct.unpack_from("<109I", data, 0x4C))
        per_sector = self.sector // 4
        for _ in range(difat_count):
            entries = struct.unpack_from(f"<{per_sector}I", data, self.offset(difat))
            fat_sectors += entries[:-1]
            difat = entries[-1]
        self.fat = []
        for sector in fat_sectors[:fat_count]:
            self.fat += struct.unpack_from(f"<{per_sector}I", data, self.offset(sector))
        self.mini_fat = []
        for sector in chain(self.fat, mini_fat)[:mini_fat_count]:
            self.mini_fat += struct.unpack_from(f"<{per_sector}I", data, self.offset(sector))
        self.entries = []
        for sector in chain(self.fat, directory):
            for at in range(self.offset(sector), self.offset(sector) + self.sector, 128):
                length = struct.unpack_from("<H", data, at + 64)[0]
                name = data[at:at + max(length - 2, 0)].decode("utf-16-le")
                start, size = struct.unpack_from("<IQ", data, at + 116)
                self.entries.append((name, start, size))

    def offset(self, sector):
        return (sector + 1) * self.sector

    def stream_places(self, name):
        """Where each byte of a stream lies in the file, in order."""
        found = [entry for entry in self.entries if entry[0] == name]
        if not found:
            raise ValueError(f"no stream {name!r}")
        _, start, size = found[0]
        places = []
        if size >= self.cutoff:
            for sector in chain(self.fat, start):
                places += range(self.offset(sector), self.offset(sector) + self.sector)
        else:
            root = self.entries[0][1]
            mini_stream = [place for sector in chain(self.fat, root)
                           for place in range(self.offset(sector),
                                              self.offset(sector) + self.sector)]
            for mini in chain(self.mini_fat, start):
                places += mini_stream[mini * self.mini:(mini + 1) * self.mini]
        return places[:size]


def patched_summary(stream, revision, epoch):
    """The summary stream with the revision and both times replaced, at the same size."""
    stream = bytearray(stream)
    section = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    filetime = (epoch + FILETIME_FROM_UNIX) * 10_000_000
    wanted = {PID_REVISION, PID_CREATED, PID_SAVED}
    for index in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * index)
        at += section
        kind = struct.unpack_from("<I", stream, at)[0]
        if pid == PID_REVISION and kind == VT_LPSTR:
            length = struct.unpack_from("<I", stream, at + 4)[0]
            value = revision.encode("ascii") + b"\0"
            if len(value) != length:
                raise ValueError("the new package code does not fit the old one's room")
            stream[at + 8:at + 8 + length] = value
            wanted.discard(pid)
        elif pid in (PID_CREATED, PID_SAVED) and kind == VT_FILETIME:
            struct.pack_into("<Q", stream, at + 4, filetime)
            wanted.discard(pid)
    if wanted:
        raise ValueError(f"the summary lacks the properties {sorted(wanted)}")
    return bytes(stream)


def main():
    if len(sys.argv) != 4:
        print("usage: set_msi_summary.py MSI PACKAGE_CODE EPOCH", file=sys.stderr)
        return 2
    path, code, epoch = sys.argv[1], "{" + sys.argv[2].strip("{}").upper() + "}", int(sys.argv[3])
    with open(path, "rb") as package:
        data = bytearray(package.read())
    try:
        places = CompoundFile(bytes(data)).stream_places(SUMMARY_NAME)
        stream = patched_summary(bytes(data[place] for place in places), code, epoch)
    except (ValueError, struct.error) as error:
        print(f"set_msi_summary.py: {path}: {error}", file=sys.stderr)
        return 1
    for place, byte in zip(places, stream):
        data[place] = byte
    with open(path, "wb") as package:
        package.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
