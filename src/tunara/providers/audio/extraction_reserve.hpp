#pragma once
// Extraction children started ahead of their downloads. The program spends
// a good part of a download's first fifth of a second on its own start-up
// (the interpreter, its modules) before it reads a link; a child started
// ahead does that while the song is still being looked up and searched, and
// then waits for its link on standard input (the program's "-a -"). One
// reserve serves the handlers of one downloader:
//
//   auto reserve = std::make_shared<ExtractionReserve>(/*depth=*/4);
//   reserve->begin_batch(songs.size());      // keeps up to 4 ready meanwhile
//   handler.use_reserve(reserve);            // each download takes one
//   ...
//   reserve->end_batch();                    // the children left are ended
//
// Children are kept by their exact command line, so a child only ever runs
// the command it would have been started with. While no batch runs, take()
// gives nothing and downloads start their own child as before. Thread-safe.

#include "tunara/base/child_process.hpp"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tunara {

class ExtractionReserve {
public:
    // At most `depth` children are kept waiting at a time (at least one).
    explicit ExtractionReserve(std::size_t depth);
    ~ExtractionReserve();
    ExtractionReserve(const ExtractionReserve&) = delete;
    ExtractionReserve& operator=(const ExtractionReserve&) = delete;

    // A batch of about `downloads` downloads starts: children are kept ready
    // for as many, at most the depth at a time. Batches may overlap.
    void begin_batch(std::size_t downloads);
    // A batch has ended; when none runs any more the waiting children are
    // ended, so that no idle program outlives the work it was started for.
    void end_batch();

    // Starts children for this command line up to what the batches still
    // expect (before the first download knows its link).
    void keep_ready(const std::string& program, const std::vector<std::string>& words);
    // A child started with exactly this command line, for one download, or
    // nothing when no batch expects more downloads. Keeps the reserve filled.
    // ChildProcessError when the process is ending.
    [[nodiscard]] std::optional<WaitingChild> take(const std::string& program,
                                                   const std::vector<std::string>& words);

    // The children waiting now, over all command lines.
    [[nodiscard]] std::size_t waiting() const;

private:
    struct Kind {
        std::string program;
        std::vector<std::string> words;
        std::deque<WaitingChild> children;
    };
    Kind& kind_of(const std::string& program, const std::vector<std::string>& words);
    void fill(Kind& kind);

    mutable std::mutex mutex_;
    std::size_t depth_;
    std::size_t batches_ = 0;
    std::size_t expected_ = 0;
    std::deque<Kind> kinds_;
};

}  // namespace tunara
