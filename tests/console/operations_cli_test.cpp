// The save, url and download operations run as the built program against
// the fake services, and what an interrupt does to a running program.

#include "support/fake_spotify.hpp"
#include "support/fake_ytmusic.hpp"
#include "support/media_server.hpp"
#include "support/process_groups.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/config/config.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace tunara {
namespace {

using namespace std::chrono_literals;
using test::FakeSpotify;
using test::FakeYTMusic;
using test::read_file;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string track(std::string_view id) {
    return FakeSpotify::web_link("track", id);
}

using test::lines_of;

// The program started in the background, its output going to files, so
// that a test can signal it while it works.
class BackgroundProgram {
public:
    // Everything that allocates memory is done before the fork. In a process with several threads
    // the child may use just async-signal-safe calls until it becomes another program, because a
    // lock held by some other thread at that moment would never be released in it.
    BackgroundProgram(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment, const fs::path& cwd,
                      const fs::path& output_folder)
        : out_(output_folder / "stdout.txt"), err_(output_folder / "stderr.txt") {
        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            // Cuts at the first equals sign, since a value may hold more of them: "A=b=c" gives
            // the name A and the value "b=c".
            const auto eq = text.find('=');
            if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
        }
        // Written after the inherited entries, so the test's own values win and each name occurs
        // once.
        for (const auto& [key, value] : environment) env[key] = value;
        std::vector<std::string> env_text;
        for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
        std::vector<std::string> words = {TUNARA_EXECUTABLE};
        words.insert(words.end(), args.begin(), args.end());
        // These pointers lead into words and env_text, which must not change or go away before the
        // exec. Both arrays end with a null pointer, as execve requires.
        std::vector<char*> argv, envp;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& entry : env_text) envp.push_back(entry.data());
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            // Reading from the null device gives end of file at once, so the program cannot sit
            // waiting for someone to type.
            const int in = ::open("/dev/null", O_RDONLY);
            // Opened before the change of directory below, so that a relative output folder still
            // means the one the test named.
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            // Leaves with _exit, which skips the exit handlers and buffered output copied from the
            // test process. Status 127 is what shells use for a command that could not be run.
            if (::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // Ends and reaps a program the test has not seen finish, for instance after a failed
    // assertion. Once wait() has reaped it, its number may belong to another process and must not
    // be signalled.
    ~BackgroundProgram() {
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would end and reap the same process a second time.
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // To be called before wait() has returned a status, since the process number is free for reuse
    // after that.
    void signal(int number) const { ::kill(pid_, number); }

    // The exit status once the program has ended within the limit.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int raw = 0;
            // With WNOHANG the call returns 0 while the program still runs, so the loop keeps
            // control of the time limit.
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                ended_ = true;
                // Death by a signal becomes 128 plus its number, as in a shell: an unhandled
                // SIGTERM (15) gives 143 and cannot be mistaken for a clean status 0.
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            std::this_thread::sleep_for(5ms);
        }
        // The program is still running here and stays in the care of the destructor.
        return std::nullopt;
    }

    [[nodiscard]] std::string out() const { return read_file(out_); }
    [[nodiscard]] std::string err() const { return read_file(err_); }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    fs::path out_;
    fs::path err_;
};

// Waits until the test holds, or the limit has passed.
template <class Test>
bool eventually(Test test, std::chrono::milliseconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    // The test is tried before the clock is looked at, so it runs at least once even with a limit
    // of zero.
    while (!test()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs against the fake Spotify and YouTube Music services; YouTube Music
// has Glass Harbour and Ember Road, and their watch pages lead to the media
// server. No lyrics are asked for.
class OperationsProgram : public ::testing::Test {
protected:
    OperationsProgram() {
        ytm.set_search_answer(
            "songs", FakeYTMusic::search_page(
                         {FakeYTMusic::song_row("glassVid001", "Glass Harbour", "Wren Halloway",
                                                "Tidal Atlas", "3:53"),
                          FakeYTMusic::song_row("emberVid001", "Ember Road", "Osei Lumen",
                                                "Quiet Engines", "3:07")}));
        // With no videos on offer, a match has to come from the two song rows above.
        ytm.set_search_answer("videos", FakeYTMusic::search_page({}));
        // The target is worked out for each request from its v parameter, so the redirect leads to
        // the entry the media server holds under that identifier.
        ytm.route("GET", "/watch", [this](const test::FakeRequest& request) {
            return test::FakeResponse::redirect(media.watch_url(request.param("v").value_or("")));
        });
        media.add("glassVid001");
        media.add("emberVid001");
    }

    std::map<std::string, std::string> environment() const {
        return {{"TUNARA_SPOTIFY_API_URL", spotify.api_base()},
                {"TUNARA_SPOTIFY_ACCOUNTS_URL", spotify.accounts_base()},
                {"TUNARA_YOUTUBE_MUSIC_URL", ytm.base_url()}};
    }

    // The operation and its queries, with the settings every run here shares.
    static std::vector<std::string> command(std::vector<std::string> words,
                                            const std::vector<std::string>& more = {}) {
        words.insert(words.end(), more.begin(), more.end());
        const std::vector<std::string> shared = {
            "--client-id",     std::string(FakeSpotify::CLIENT_ID),
            "--client-secret", std::string(FakeSpotify::CLIENT_SECRET),
            "--simple-tui",    "--audio",
            "youtube-music",   "--lyrics"};
        words.insert(words.end(), shared.begin(), shared.end());
        return words;
    }

    test::ProgramResult run(const std::vector<std::string>& args) const {
        return test::run_tunara(args,
                                {.environment = environment(), .working_directory = work.path()});
    }

    // Members are built in this order and torn down in reverse, so the temporary home is in place
    // for the whole life of the services below.
    test::TempHome home;
    TempDir work;
    FakeSpotify spotify;
    test::MediaServer media;
    FakeYTMusic ytm;  // after the media server, which its watch pages name
};

const std::string GLASS = track(FakeSpotify::TRACK_ID);
const std::string EMBER = track(FakeSpotify::SECOND_TRACK_ID);
const std::string PAPER = track(FakeSpotify::THIRD_TRACK_ID);  // not on YouTube Music

TEST_F(OperationsProgram, SaveToStandardOutputPrintsOnlyTheSongs) {
    const auto result = run(command({"save", GLASS, EMBER}, {"--save-file", "-"}));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<Song> songs = parse_save_file(result.out);
    // A set, because the order in which the songs are printed is not part of what is checked.
    std::set<std::string> names;
    for (const auto& song : songs) names.insert(song.name.value_or(""));
    EXPECT_EQ(names, (std::set<std::string>{"Glass Harbour", "Ember Road"}));
    // Writing the parsed songs again has to give the same bytes, which rules out any log line or
    // stray blank in standard output beyond the final line end.
    EXPECT_EQ(result.out, save_file_text(songs, SaveFileEncoding::utf8) + "\n");
    EXPECT_THAT(result.err, Not(HasSubstr("Saved ")));
}

TEST_F(OperationsProgram, UrlPrintsTheStreamOfEachFoundSongAndLogsTheOther) {
    const auto result = run(command({"url", GLASS, EMBER, PAPER}));
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = lines_of(result.out);
    EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()),
              (std::multiset<std::string>{media.media_url("glassVid001"),
                                          media.media_url("emberVid001")}));
    std::size_t failures = 0;
    for (const auto& line : lines_of(result.err)) {
        if (line.find("generated an exception") == std::string::npos) continue;
        ++failures;
        EXPECT_THAT(line, HasSubstr("Wren Halloway - Paper Moon Waltz generated an exception: "));
    }
    EXPECT_EQ(failures, 1u) << result.err;
}

// A stand-in for the media extractor that notes its process group (its own
// identifier: every child leads its own group) and hands over to the real one.
fs::path group_noting_extractor(const fs::path& folder, const fs::path& groups) {
    const fs::path script = folder / "yt-dlp";
    std::ofstream(script) << "#!/bin/sh\necho $$ >> '" << groups.string()
                          << "'\nexec yt-dlp \"$@\"\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

std::vector<pid_t> noted_groups(const fs::path& file) {
    std::vector<pid_t> groups;
    // The file appears with the first start of the extractor. Until then the list is empty, which
    // lets a caller poll this function.
    if (!fs::exists(file)) return groups;
    for (const auto& line : lines_of(read_file(file))) groups.push_back(std::stoi(line));
    return groups;
}

TEST_F(OperationsProgram, AnInterruptEndsTheRunAtOnceWithStatusZero) {
    struct Case {
        std::string name;
        std::string operation;
        int signal;
        bool during_resolution;  // else while the media extractor waits for the audio
    };
    const std::vector<Case> cases = {
        {"SIGINT while url reads stream links", "url", SIGINT, false},
        {"SIGTERM while resolving", "download", SIGTERM, true},
        {"SIGINT during the download batch", "download", SIGINT, false},
        {"SIGTERM during the download batch", "download", SIGTERM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The runs of the cases before asked Spotify too: only this run's
        // request shows that it has come as far as the resolution.
        spotify.clear_requests();
        TempDir output;
        TempDir bin;
        const fs::path groups = bin.path() / "groups";
        const fs::path cache = get_spotify_cache_path();
        fs::remove(cache);
        auto environment = this->environment();
        environment["TUNARA_YT_DLP"] = group_noting_extractor(bin.path(), groups).string();
        if (c.during_resolution) {
            // Far longer than the program may take to end; short enough
            // for the fake to finish its answer soon after.
            spotify.set_path_delay("tracks/" + std::string(FakeSpotify::TRACK_ID), 5s);
        } else {
            // The audio does not arrive in time: the extractor stays busy until ended.
            media.set_delay(5s);
        }

        BackgroundProgram program(command({c.operation, GLASS}, {"--use-cache-file"}), environment,
                                  output.path(), bin.path());
        if (c.during_resolution) {
            ASSERT_TRUE(eventually([&] {
                return spotify.requests_to("tracks/" + std::string(FakeSpotify::TRACK_ID)) > 0;
            }));
        } else {
            ASSERT_TRUE(eventually([&] { return !noted_groups(groups).empty(); })) << program.err();
        }
        std::this_thread::sleep_for(200ms);
        const auto signalled = Clock::now();
        program.signal(c.signal);
        // The program aims at one second; the bound leaves room for a busy machine.
        const std::optional<int> status = program.wait(3s);
        const auto took = Clock::now() - signalled;
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        EXPECT_EQ(*status, 0) << program.err();
        EXPECT_LT(took, 2s);

        for (const pid_t group : noted_groups(groups)) {
            EXPECT_TRUE(eventually([&] { return !test::group_alive(group); }, 1s))
                << "group " << group;
        }
        // Downloads go to hidden names first: nothing under a song's name.
        for (const auto& entry : fs::directory_iterator(output.path())) {
            EXPECT_EQ(entry.path().filename().string().front(), '.') << entry.path();
        }
        EXPECT_TRUE(fs::is_regular_file(cache)) << program.err();

        spotify.clear_faults();
        media.set_delay(0ms);
    }
}

TEST_F(OperationsProgram, AnInterruptWhileSpotifyAsksToWaitEndsTheRunLikeAnyInterrupt) {
    // Spotify asks for a minute's pause on the first lookup; the signal's stop
    // request ends that wait, and the run ends as every interrupted one does.
    const fs::path cache = get_spotify_cache_path();
    fs::remove(cache);
    const std::string path = "tracks/" + std::string(FakeSpotify::TRACK_ID);
    spotify.fail_next(path, 429, 1, 60);
    TempDir output;
    BackgroundProgram program(command({"save", GLASS}, {"--save-file", "-", "--use-cache-file"}),
                              environment(), output.path(), output.path());
    ASSERT_TRUE(eventually([&] { return spotify.requests_to(path) > 0; })) << program.err();
    std::this_thread::sleep_for(200ms);
    program.signal(SIGINT);
    const std::optional<int> status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_EQ(*status, 0) << program.err();
    EXPECT_EQ(spotify.requests_to(path), 1u);
    EXPECT_TRUE(fs::is_regular_file(cache)) << program.err();
    EXPECT_THAT(program.err(), Not(HasSubstr("An error occurred")));
    EXPECT_THAT(program.err(), Not(HasSubstr("generated an exception")));
    EXPECT_EQ(program.out(), "");
}

}  // namespace
}  // namespace tunara
