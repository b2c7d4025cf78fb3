// Module loading in the platform layer: loading and unloading a library,
// finding its functions, and finding the library (and its directory) that
// holds an address, which the client-library loader relies on.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/Module.h"

namespace {

std::string RealPath(const char* path) {
    char buffer[PATH_MAX];
    return realpath(path, buffer) != nullptr ? std::string(buffer) : std::string();
}

TEST(PlatformModuleTest, LoadsFindsAndLocatesALibrary) {
    platform::ModuleHandle driver = platform::LoadModule(TK_DRIVER_PATH);
    ASSERT_NE(driver, nullptr) << platform::LastModuleError();
    void* execution = platform::FindModuleSymbol(driver, "Execution");
    ASSERT_NE(execution, nullptr);
    // Internal names of the driver are not visible.
    EXPECT_EQ(platform::FindModuleSymbol(driver, "InitializeLibrary"), nullptr);
    EXPECT_EQ(platform::FindModuleSymbol(driver, "_Z17InitializeLibraryPv"), nullptr);

    std::string path = RealPath(TK_DRIVER_PATH);
    EXPECT_EQ(RealPath(platform::ModulePathOf(execution).c_str()), path);
    std::string directory = platform::ModuleDirectoryOf(execution);
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    EXPECT_EQ(RealPath(directory.c_str()) + "/", path.substr(0, path.rfind('/') + 1));
    EXPECT_EQ(platform::ModuleOf(execution), driver);
    platform::UnloadModule(driver);
}

TEST(PlatformModuleTest, LocatesTheProgramItself) {
    static int inProgram = 0;
    EXPECT_NE(platform::ModuleOf(&inProgram), nullptr);
    EXPECT_FALSE(platform::ModulePathOf(&inProgram).empty());
}

TEST(PlatformModuleTest, FailuresAnswerNull) {
    EXPECT_EQ(platform::LoadModule("/nonexistent/libnothing.so"), nullptr);
    EXPECT_FALSE(platform::LastModuleError().empty());
    EXPECT_EQ(platform::LoadModule(nullptr), nullptr);
    EXPECT_EQ(platform::LoadModule(""), nullptr);
    // A null handle never falls back to the global scope.
    EXPECT_EQ(platform::FindModuleSymbol(nullptr, "malloc"), nullptr);
    platform::ModuleHandle libm = platform::LoadModule("libm.so.6");
    ASSERT_NE(libm, nullptr);
    EXPECT_EQ(platform::FindModuleSymbol(libm, "no_such_function_here"), nullptr);
    EXPECT_EQ(platform::FindModuleSymbol(libm, nullptr), nullptr);
    platform::UnloadModule(libm);
    platform::UnloadModule(nullptr);
    EXPECT_EQ(platform::ModuleOf(nullptr), nullptr);
    EXPECT_TRUE(platform::ModulePathOf(nullptr).empty());
    EXPECT_TRUE(platform::ModuleDirectoryOf(nullptr).empty());
}

}  // namespace
