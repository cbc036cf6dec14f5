#pragma once
// Helpers of the ffmpeg suites: stand-in programs written as shell scripts,
// and a loopback host for ffmpeg builds with a table of builds naming it.

#include "support/fake_http_server.hpp"
#include "support/temp_home.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tunara::test {

// Writes an executable shell script with that body and returns its path.
inline std::filesystem::path write_script(const std::filesystem::path& path,
                                          const std::string& body, unsigned mode = 0755) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
    return path;
}

// What the build host serves: a small stand-in program.
inline const std::string FAKE_BUILD = "#!/bin/sh\necho 'ffmpeg version 4.4 Copyright (c) 2000-2021'\n";
// Its SHA-256 checksum.
inline const std::string FAKE_BUILD_SHA256 =
    "0d98795ff9f0774467b78f3c339ed159ac717e370d710cf5960191a6e7e31bc5";

// A host of builds on the loopback: "/builds/ffmpeg" answers with FAKE_BUILD,
// "/moved" redirects there. table_file() writes a table of builds whose entry
// for this machine names a location on this host and the given checksum.
class FakeBuildHost : public FakeHttpServer {
public:
    FakeBuildHost() {
        route("GET", "/builds/ffmpeg", [](const FakeRequest&) { return FakeResponse::text(FAKE_BUILD); });
        route("GET", "/moved", [](const FakeRequest&) { return FakeResponse::redirect("/builds/ffmpeg"); });
    }

    std::filesystem::path table_file(const std::string& sha256, const std::string& path = "/builds/ffmpeg") {
        const auto [system, machine] = platform_names();
        nlohmann::json table;
        table[system][machine] = {{"location", url(path)}, {"sha256", sha256}};
        const auto file = folder_.path() / ("builds-" + std::to_string(files_++) + ".json");
        std::ofstream(file) << table.dump();
        return file;
    }

private:
    TempDir folder_;
    int files_ = 0;
};

}  // namespace tunara::test
