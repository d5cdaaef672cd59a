// A scratch folder per test in the temporary folder (TMPDIR), owned by the test's own process:
// a death test's child, which runs the test's set-up again and dies before its clean-up, makes
// its folder inside the parent's, so that the parent's clean-up removes both.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

// Names the folder of the test running in the parent to the death tests' children, which gtest
// starts as new processes of the same program in the threadsafe style, with this environment.
inline const char* const scratchParentVariable = "KORVINTASEL_SCRATCH_PARENT";

// Makes a fresh folder named prefix-XXXXXX and returns it, or an empty path on failure. In a
// death test's child it lies inside the parent's folder; otherwise in the temporary folder, and
// it is named to the children to come.
inline std::filesystem::path MakeScratchFolder(const std::string& prefix) {
    const char* parent = getenv(scratchParentVariable);
    bool inChild = parent && std::filesystem::is_directory(parent);
    std::filesystem::path base = inChild ? std::filesystem::path(parent)
                                         : std::filesystem::temp_directory_path();
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    if (!inChild) setenv(scratchParentVariable, pattern.c_str(), 1);
    return pattern;
}

// Removes a folder MakeScratchFolder made in this process, with what is in it.
inline void RemoveScratchFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    const char* parent = getenv(scratchParentVariable);
    if (parent && folder == parent) unsetenv(scratchParentVariable);
    std::filesystem::remove_all(folder);
}
