#pragma once
// A tiny file system for tests of writes that run out of space: a tmpfs of a
// few hundred KiB in a mount namespace of its own, so that no mount is ever
// left behind on the machine, whatever becomes of the test.
//
//   auto disk = tunara::test::SmallDisk::make(260);
//   if (!disk) GTEST_SKIP() << "no way to mount a small file system here";
//   options.launcher = disk->launcher();         // runs the program inside
//   run_tunara({"download", ..., "--output", (disk->path() / "{title}.{output-ext}").string()},
//              options);
//   fs::exists(disk->seen_here(disk->path() / "Title.mp3"));
//
// A holder process (unshare: a user and mount namespace, or as root a mount
// namespace only) mounts the tmpfs and waits for this object's pipe to close;
// programs join its namespaces through nsenter. The namespace, and with it
// the tmpfs, ends when the holder does: when the object goes or the test
// process dies.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tunara::test {

class SmallDisk {
public:
    // A tmpfs of that many KiB; nullptr when this machine allows none
    // (no unshare or nsenter, or namespaces refused).
    static std::unique_ptr<SmallDisk> make(std::size_t kib);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Where programs started through launcher() see the file system.
    [[nodiscard]] const std::filesystem::path& path() const { return mount_point_; }
    // The same place (a path below path()) as this process reaches it.
    [[nodiscard]] std::filesystem::path seen_here(const std::filesystem::path& inside) const;
    // ProgramOptions::launcher for programs that should write there.
    [[nodiscard]] std::vector<std::string> launcher() const;

private:
    SmallDisk() = default;

    std::filesystem::path folder_;       // removed at the end
    std::filesystem::path mount_point_;  // inside folder_
    pid_t holder_ = -1;
    int holder_input_ = -1;  // closing it ends the holder
    bool user_namespace_ = false;
};

}  // namespace tunara::test
