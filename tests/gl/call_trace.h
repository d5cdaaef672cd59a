// The OpenGL calls of one test of this binary, recorded by running it again under apitrace.
#pragma once

#include <errno.h>
#include <limits.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The command that runs this build's programs on this machine: empty for a native build, the
// emulator (as "qemu-aarch64-static -L /") for a build CMake cross-compiles and runs its tests
// through one.
#ifndef KORVINTASEL_TEST_EMULATOR
#define KORVINTASEL_TEST_EMULATOR ""
#endif

// Runs the (disabled) test named by filter in a child process under apitrace and returns its
// calls as apitrace dumps them, one per line without the call numbers, split at every buffer swap:
// the calls before the first swap, then those between each swap and the next, then those after
// the last. Empty when apitrace cannot trace or dump.
inline std::vector<std::vector<std::string>> TraceTestCalls(const std::string& filter) {
    const std::string trace = filter + ".trace";
    std::remove(trace.c_str());
    // The child is this program again, found by the name it was started with, which CTest gives
    // as a path: under an emulator the process's own executable is the emulator's.
    char program[PATH_MAX];
    if (!realpath(program_invocation_name, program)) return {};
    // apitrace's tracer, preloaded as its manual describes, for the program's architecture: the
    // loader that runs the program expands $LIB to its own library folder, so that under an
    // emulator the arm64 loader loads the arm64 tracer. It is preloaded ahead of the sanitizer
    // runtime, which would refuse that otherwise.
    std::string command =
        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 TRACE_FILE=" + trace +
        " LD_PRELOAD='/usr/$LIB/apitrace/wrappers/glxtrace.so' " + KORVINTASEL_TEST_EMULATOR " " +
        program + " --gtest_also_run_disabled_tests --gtest_filter=" + filter + " > /dev/null 2>&1";
    std::vector<std::vector<std::string>> frames;
    if (std::system(command.c_str()) != 0) return frames;
    std::string dump = "apitrace dump --call-nos=no " + trace;
    FILE* pipe = popen(dump.c_str(), "r");
    if (!pipe) return frames;
    frames.emplace_back();
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string call(line);
        while (!call.empty() && (call.back() == '\n' || call.back() == '\r')) call.pop_back();
        if (call.empty()) continue;
        if (call.rfind("glXSwapBuffers", 0) == 0) {
            frames.emplace_back();
        } else {
            frames.back().push_back(call);
        }
    }
    pclose(pipe);
    return frames;
}

// How many of calls are calls of the function name.
inline size_t CountCalls(const std::vector<std::string>& calls, const std::string& name) {
    size_t count = 0;
    for (const std::string& call : calls) count += call.rfind(name + "(", 0) == 0;
    return count;
}
