// The parser follows Python's argparse closely, because users and scripts
// rely on its behaviour: options are classified first (so an ambiguous prefix
// fails before anything acts), then positional runs and options are consumed
// left to right by matching each argument's arity pattern against a string
// of word classes ('O' option, 'A' argument, '-' the "--" marker).

#include "tunara/config/arguments.hpp"
#include "tunara/base/text.hpp"

#include "tunara/errors.hpp"
#include "tunara/version.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <limits>
#include <regex>
#include <set>

namespace tunara {

namespace {

// A usage error on its way to the one place that prints it.
struct UsageError {
    std::string message;
};

struct OptionMatch {
    const OptionSpec* action = nullptr;  // nullptr: looks like an option, but none matches
    // The full flag, even when the user shortened it; for an unknown option, the whole word. Its
    // second character later tells short flags from long ones.
    std::string option_string;
    // Text attached to the flag by "=" or glued to a short one. Absent means nothing was attached,
    // whereas "--flag=" gives an empty string.
    std::optional<std::string> explicit_arg;
};

bool is_positional(const OptionSpec& action) { return action.flags.empty(); }

std::string action_name(const OptionSpec& action) {
    if (!action.flags.empty()) {
        return join(action.flags, "/");
    }
    if (!action.metavar.empty()) {
        return action.metavar;
    }
    return action.dest;
}

// With a null action the message goes out without the "argument ...:" prefix. The exception ends
// the whole parse and is caught in Parser::parse.
[[noreturn]] void fail(const OptionSpec* action, const std::string& message) {
    if (action == nullptr) {
        throw UsageError{message};
    }
    throw UsageError{"argument " + action_name(*action) + ": " + message};
}

// The arity pattern of an argument; options never take "--" as a value.
std::string nargs_pattern(const OptionSpec& action) {
    // Each pattern holds exactly one capture group, so in a concatenation of them group k belongs
    // to the k-th positional.
    std::string pattern;
    switch (action.kind) {
        case OptionKind::Value: pattern = "(-*A-*)"; break;
        case OptionKind::OptionalValue:
        case OptionKind::OptionalPositional: pattern = "(-*A?-*)"; break;
        case OptionKind::List: pattern = "(-*[A-]*)"; break;
        case OptionKind::Positionals: pattern = "(-*A[A-]*)"; break;
        default: pattern = "(-*)"; break;
    }
    if (!is_positional(action)) {
        // Whole "-*" pairs must go before the lone dashes: "(-*A-*)" becomes "(A)", while erasing
        // the dashes first would leave stray stars. The second step turns "([A-]*)" into "([A]*)".
        for (std::size_t at; (at = pattern.find("-*")) != std::string::npos;) {
            pattern.erase(at, 2);
        }
        pattern.erase(std::remove(pattern.begin(), pattern.end(), '-'), pattern.end());
    }
    return pattern;
}

// Python's re.match: anchored at the start, not at the end.
std::optional<std::smatch> match_start(const std::string& pattern, const std::string& subject) {
    // The match keeps iterators into subject, so the subject string must outlive the returned
    // value.
    std::smatch match;
    if (std::regex_search(subject, match, std::regex(pattern),
                          std::regex_constants::match_continuous)) {
        return match;
    }
    return std::nullopt;
}

// Accepts surrounding white space, one sign and underscores between digits: " +1_000 " gives 1000,
// while "_1", "1__0" and "1_" give nullopt. Overflow is also nullopt, not a clamped value.
std::optional<std::int64_t> parse_int(std::string_view text) {
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Magnitudes up to 2^63 so that the most negative value parses too.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    bool after_digit = false;
    for (const char c : text) {
        if (c == '_' && after_digit) {  // single underscores between digits, as Python allows
            after_digit = false;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value * 10 + digit cannot pass the limit. For
        // 9223372036854775808 without a sign, the last digit 8 makes the bound 922337203685477579;
        // value is 922337203685477580, so the text is rejected. With a minus sign the limit is one
        // higher and it passes.
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        after_digit = true;
    }
    // Catches a trailing underscore, which the loop accepts in the hope of another digit.
    if (!after_digit) {
        return std::nullopt;
    }
    if (negative) {
        // The magnitude 2^63 has no positive int64_t form, so it cannot be cast and negated like
        // the others.
        return value == limit ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(value);
    }
    return static_cast<std::int64_t>(value);
}

// One parse of one command line.
class ParseRun {
public:
    ParseRun(const Parser& parser, const std::vector<std::string>& args, std::ostream& out)
        : parser_(parser), args_(args), out_(out) {
        // Indexes the parser's specs by pointer and fills in the defaults. Switch and Version keys
        // start as false, which is what keeps them present when not written; other kinds stay
        // absent until take_action stores them.
        for (const OptionSpec* action : parser.actions()) {
            if (is_positional(*action)) {
                positionals_.push_back(action);
            }
            for (const auto& flag : action->flags) {
                option_strings_.emplace_back(flag, action);
            }
            if (action->kind == OptionKind::Switch || action->kind == OptionKind::Version) {
                result_.values[action->dest] = false;
            }
        }
    }

    // Good for one call only: it uses up positionals_ and moves result_ out. Nothing acts before
    // classify has looked at every word up to a "--".
    ParsedArguments run() {
        classify();
        std::size_t start = 0;
        while (!option_at_.empty() && start <= option_at_.rbegin()->first) {
            // The loop condition guarantees an option at or after start, so lower_bound cannot
            // return end here.
            const std::size_t next_option = option_at_.lower_bound(start)->first;
            // Positionals are tried only when words stand before the next option. Tried right at
            // an option, the optional operation would match zero words and be used up before its
            // word came.
            if (start != next_option) {
                const std::size_t end = consume_positionals(start);
                if (end > start) {
                    start = end;
                    continue;
                }
            }
            // No positional took these words, so they are set aside up to the next option. The
            // error for them waits until the end, which lets a later --help still act.
            if (option_at_.count(start) == 0) {
                extras_.insert(extras_.end(), args_.begin() + static_cast<long>(start),
                               args_.begin() + static_cast<long>(next_option));
                start = next_option;
            }
            start = consume_optional(start);
        }
        // Words after the last option get a final chance to fill positionals; what remains is
        // unrecognized.
        const std::size_t stop = consume_positionals(start);
        extras_.insert(extras_.end(), args_.begin() + static_cast<long>(stop), args_.end());

        std::vector<std::string> missing;
        for (const OptionSpec* action : parser_.actions()) {
            // An action counts as seen once take_action ran for it, whatever value it got. Missing
            // arguments are reported ahead of unrecognized ones.
            if (seen_.count(action) == 0 && parser_.is_required(*action)) {
                missing.push_back(action_name(*action));
            }
        }
        if (!missing.empty()) {
            fail(nullptr, "the following arguments are required: " + join(missing, ", "));
        }
        if (!extras_.empty()) {
            fail(nullptr, "unrecognized arguments: " + join(extras_, " "));
        }
        // Consumed positionals have left this list, so the default applies only to an operation
        // that was not matched at all.
        for (const OptionSpec* action : positionals_) {
            if (action->kind == OptionKind::OptionalPositional && !result_.operation) {
                result_.operation = "download";
            }
        }
        return std::move(result_);
    }

private:
    void classify() {
        for (std::size_t i = 0; i < args_.size(); ++i) {
            if (args_[i] == "--") {
                // Everything after the first "--" is a plain word, even with a leading dash: the
                // words save, --, -x give "A-A". The fill keeps one class character per word, so
                // an index into args_ also fits pattern_.
                pattern_ += '-';
                pattern_.append(args_.size() - i - 1, 'A');
                break;
            }
            // An ambiguous abbreviation throws from here, while no action has run yet.
            if (auto match = parse_optional(args_[i])) {
                option_at_[i] = std::move(*match);
                pattern_ += 'O';
            } else {
                pattern_ += 'A';
            }
        }
    }

    const OptionSpec* find_exact(std::string_view option_string) const {
        for (const auto& [name, action] : option_strings_) {
            if (name == option_string) {
                return action;
            }
        }
        return nullptr;
    }

    // Returns nullopt for a plain word and a match with a null action for an unknown option. Exact
    // flags are tried before abbreviations, so a flag that is also the start of a longer one is
    // not ambiguous.
    std::optional<OptionMatch> parse_optional(const std::string& arg) const {
        if (arg.empty() || arg[0] != '-') {
            return std::nullopt;
        }
        if (const OptionSpec* action = find_exact(arg)) {
            return OptionMatch{action, arg, std::nullopt};
        }
        if (arg.size() == 1) {
            return std::nullopt;  // "-" alone is a word (standard output, for example)
        }
        // Splits at the first "=", so the value may contain more of them: "--flag=a=b" gives the
        // value "a=b".
        if (const auto equals = arg.find('='); equals != std::string::npos) {
            const std::string head = arg.substr(0, equals);
            if (const OptionSpec* action = find_exact(head)) {
                return OptionMatch{action, head, arg.substr(equals + 1)};
            }
        }
        const std::vector<OptionMatch> candidates = option_candidates(arg);
        if (candidates.size() > 1) {
            std::vector<std::string> names;
            for (const auto& candidate : candidates) {
                names.push_back(candidate.option_string);
            }
            fail(nullptr, "ambiguous option: " + arg + " could match " + join(names, ", "));
        }
        if (candidates.size() == 1) {
            return candidates.front();
        }
        // No option looks like a negative number, so those are words.
        static const std::regex negative_number(R"(^-\d+$|^-\d*\.\d+$)");
        if (std::regex_search(arg, negative_number)) {
            return std::nullopt;
        }
        // A quoted word such as "-some title" matches no option and contains a space, so it is
        // taken as text, not as a mistyped option.
        if (arg.find(' ') != std::string::npos) {
            return std::nullopt;
        }
        return OptionMatch{nullptr, arg, std::nullopt};
    }

    // The options that a shortened option string could mean.
    std::vector<OptionMatch> option_candidates(const std::string& arg) const {
        // Needs an arg of at least two characters that is no exact flag; parse_optional has
        // checked both. The result has one entry per matching flag, so two flags of the same
        // option also make an abbreviation ambiguous.
        std::vector<OptionMatch> result;
        if (arg[1] == '-') {
            std::string prefix = arg;
            std::optional<std::string> explicit_arg;
            if (const auto equals = arg.find('='); equals != std::string::npos) {
                prefix = arg.substr(0, equals);
                explicit_arg = arg.substr(equals + 1);
            }
            // The text after "=" was cut off first, since it would keep any flag from starting
            // with the prefix.
            for (const auto& [name, action] : option_strings_) {
                if (name.starts_with(prefix)) {
                    result.push_back({action, name, explicit_arg});
                }
            }
        } else {
            // "-hv" and "-v..." : a short option with text glued to it.
            const std::string short_prefix = arg.substr(0, 2);
            for (const auto& [name, action] : option_strings_) {
                // For "-hv" the flag "-h" matches with "v" as its attached text. The other branch
                // finds longer flags that begin with the whole word.
                if (name == short_prefix) {
                    result.push_back({action, name, arg.substr(2)});
                } else if (name.starts_with(arg)) {
                    result.push_back({action, name, std::nullopt});
                }
            }
        }
        return result;
    }

    // How many of the words classed by `classes` the option takes.
    static std::size_t match_argument(const OptionSpec& action, const std::string& classes) {
        // One class character stands for one word, so the length of the group is the number of
        // words taken. A kind without a value matches the empty group and gives 0.
        const auto match = match_start(nargs_pattern(action), classes);
        if (!match) {
            // fail does not return, so the cases below cannot run into one another.
            switch (action.kind) {
                case OptionKind::OptionalValue:
                case OptionKind::OptionalPositional: fail(&action, "expected at most one argument");
                case OptionKind::Positionals: fail(&action, "expected at least one argument");
                default: fail(&action, "expected one argument");
            }
        }
        return static_cast<std::size_t>((*match)[1].length());
    }

    // As many positionals as the words from `start` on can fill, dropping
    // trailing positionals until the patterns match.
    std::size_t consume_positionals(std::size_t start) {
        // The clamp keeps substr from throwing when start lies past the end; the classes are then
        // empty.
        const std::string classes = pattern_.substr(std::min(start, pattern_.size()));
        std::vector<std::size_t> counts;
        // Tries all remaining positionals first, then one fewer each round. For the operation
        // followed by the query, "AA" gives the counts 1 and 1, but "A" gives 0 and 1: the query
        // needs a word, so a lone word goes to it and the operation becomes "download".
        for (std::size_t n = positionals_.size(); n > 0 && counts.empty(); --n) {
            std::string pattern;
            for (std::size_t k = 0; k < n; ++k) {
                pattern += nargs_pattern(*positionals_[k]);
            }
            if (const auto match = match_start(pattern, classes)) {
                // Group 0 is the whole match, so the positionals start at group 1.
                for (std::size_t k = 1; k <= n; ++k) {
                    const auto length = (*match)[static_cast<int>(k)].length();
                    counts.push_back(static_cast<std::size_t>(length));
                }
            }
        }
        for (std::size_t k = 0; k < counts.size(); ++k) {
            std::vector<std::string> words(args_.begin() + static_cast<long>(start),
                                           args_.begin() + static_cast<long>(start + counts[k]));
            start += counts[k];
            take_action(*positionals_[k], std::move(words));
        }
        // A filled positional is gone for later runs, so a second run of words after an option
        // cannot extend the query and ends up in extras_.
        positionals_.erase(positionals_.begin(),
                           positionals_.begin() + static_cast<long>(counts.size()));
        return start;
    }

    // Handles the option word at start and returns the index of the first word it did not use. The
    // loop runs more than once only for joined short options.
    std::size_t consume_optional(std::size_t start) {
        OptionMatch match = option_at_.at(start);
        const OptionSpec* action = match.action;
        std::string option_string = match.option_string;
        std::optional<std::string> explicit_arg = match.explicit_arg;

        // All parts of one word are checked before any of them acts.
        std::vector<std::pair<const OptionSpec*, std::vector<std::string>>> pending;
        std::size_t stop = start + 1;
        while (true) {
            // Only the word's own match can be null, because next_action is checked below; pending
            // is therefore still empty. The words that follow are left for run to place.
            if (action == nullptr) {
                extras_.push_back(args_[start]);
                return start + 1;
            }
            if (explicit_arg) {
                // The attached text counts as a single word of class "A", whatever it looks like,
                // so "--flag=-x" can pass a value that would otherwise be read as an option.
                const std::size_t count = match_argument(*action, "A");
                if (count == 0 && option_string[1] != '-' && !explicit_arg->empty()) {
                    // "-hv": the glued text is more short options.
                    pending.push_back({action, {}});
                    // Moves on to the next letter: "-h" with "v" attached becomes "-v" with
                    // nothing attached. The last letter then goes through the branch for separate
                    // words and may take values from them.
                    const std::string next = option_string.substr(0, 1) + explicit_arg->front();
                    const OptionSpec* next_action = find_exact(next);
                    if (next_action == nullptr) {
                        fail(action, "ignored explicit argument " + quote_repr(*explicit_arg));
                    }
                    action = next_action;
                    option_string = next;
                    explicit_arg = explicit_arg->size() > 1
                                       ? std::optional<std::string>(explicit_arg->substr(1))
                                       : std::nullopt;
                } else if (count == 1) {
                    pending.push_back({action, {*explicit_arg}});
                    stop = start + 1;
                    break;
                } else {
                    // Reached when an option without a value gets one through "=", as in
                    // "--flag=x", or a short one gets an empty text.
                    fail(action, "ignored explicit argument " + quote_repr(*explicit_arg));
                }
            } else {
                const std::size_t first = start + 1;
                // Matching starts right after the option and stops at the next 'O' or '-', so
                // neither another option nor "--" is taken as a value. For the last word on the
                // line the classes are empty.
                const std::size_t count = match_argument(*action, pattern_.substr(first));
                pending.push_back({action, {args_.begin() + static_cast<long>(first),
                                            args_.begin() + static_cast<long>(first + count)}});
                stop = first + count;
                break;
            }
        }
        // Runs in written order. Help and Version throw from take_action, so the letters after
        // them do not act.
        for (auto& [pending_action, words] : pending) {
            take_action(*pending_action, std::move(words));
        }
        return stop;
    }

    // Lower-casing comes before both checks. Choices are compared as text even for integers, so
    // "08" does not match a choice "8".
    SettingValue convert(const OptionSpec& action, const std::string& word) const {
        const std::string text = action.lower_case ? ascii_lower(word) : word;
        SettingValue value = text;
        if (action.type == ValueType::Integer) {
            const auto number = parse_int(text);
            if (!number) {
                fail(&action, "invalid int value: " + quote_repr(word));
            }
            value = *number;
        }
        if (!action.choices.empty() &&
            std::find(action.choices.begin(), action.choices.end(), text) == action.choices.end()) {
            std::vector<std::string> quoted;
            for (const auto& choice : action.choices) {
                quoted.push_back(quote_repr(choice));
            }
            fail(&action, "invalid choice: " + quote_repr(text) + " (choose from " +
                              join(quoted, ", ") + ")");
        }
        return value;
    }

    void take_action(const OptionSpec& action, std::vector<std::string> words) {
        seen_.insert(&action);
        // Drops only the first "--"; a later one is an ordinary word. The marker can land with the
        // operation: for "-- song" the classes "-A" split 1 and 1, and erasing it leaves the
        // operation empty, hence "download".
        if (const auto marker = std::find(words.begin(), words.end(), "--");
            marker != words.end()) {
            words.erase(marker);
        }
        switch (action.kind) {
            case OptionKind::Help:
                out_ << parser_.format_help();
                // Flushed before the throw so that the text is out by the time the process ends.
                // Parser::parse catches only UsageError, so ProcessExit passes through it to the
                // caller.
                out_.flush();
                throw ProcessExit{0};
            case OptionKind::Version:
                out_ << VERSION << '\n';
                out_.flush();
                throw ProcessExit{0};
            case OptionKind::Flag:
            case OptionKind::Switch: result_.values[action.dest] = true; break;
            case OptionKind::OffFlag: result_.values[action.dest] = false; break;
            case OptionKind::Value:
                result_.values[action.dest] = convert(action, words.at(0));
                break;
            case OptionKind::OptionalValue:
                // Written alone, the option stores its constant, which goes through the same
                // conversion and choice test as a typed value.
                result_.values[action.dest] =
                    convert(action, words.empty() ? action.constant.value_or("") : words[0]);
                break;
            case OptionKind::List: {
                std::vector<std::string> items;
                for (const auto& word : words) {
                    // std::get throws unless convert returned a string, so a List option must not
                    // be declared Integer.
                    items.push_back(std::get<std::string>(convert(action, word)));
                }
                // Replaces the list from an earlier use of the option; it does not append. Written
                // without words, the option stores an empty list, which differs from an absent
                // key.
                result_.values[action.dest] = std::move(items);
                break;
            }
            case OptionKind::OptionalPositional:
                // The default passes through the choice test too, so "download" must stay among
                // the operation's choices if it has any.
                result_.operation =
                    std::get<std::string>(convert(action, words.empty() ? "download" : words[0]));
                break;
            case OptionKind::Positionals: {
                std::vector<std::string> items;
                for (const auto& word : words) {
                    items.push_back(std::get<std::string>(convert(action, word)));
                }
                result_.query = std::move(items);
                break;
            }
        }
    }

    const Parser& parser_;
    const std::vector<std::string>& args_;
    std::ostream& out_;
    // Every flag with its spec, in table order, which is also the order in which an ambiguity
    // error lists them.
    std::vector<std::pair<std::string, const OptionSpec*>> option_strings_;
    // The positionals still to be filled; consume_positionals removes them from the front.
    std::vector<const OptionSpec*> positionals_;
    // Keyed by index into args_. The sorted order is what run relies on to find the next and the
    // last option.
    std::map<std::size_t, OptionMatch> option_at_;
    std::string pattern_;
    // Compared by address, so the same spec object must be used throughout a parse.
    std::set<const OptionSpec*> seen_;
    std::vector<std::string> extras_;
    ParsedArguments result_;
};

}  // namespace

// Stores pointers into the option table, so its elements must stay in place while a parser exists.
// Leaving a positional out here also removes it from parsing and from the required check.
Parser::Parser(bool with_operation, bool with_query, bool save_file_required)
    : save_file_required_(save_file_required) {
    actions_.push_back(&help_option());
    for (const OptionSpec& option : option_table()) {
        if (option.kind == OptionKind::OptionalPositional && !with_operation) {
            continue;
        }
        if (option.kind == OptionKind::Positionals && !with_query) {
            continue;
        }
        actions_.push_back(&option);
        if (is_positional(option)) {
            positionals_.push_back(&option);
        }
    }
}

// The query is required whenever the parser has it; --save-file is recognised by its destination
// key, so renaming that key must be done here too.
bool Parser::is_required(const OptionSpec& action) const {
    return action.kind == OptionKind::Positionals ||
           (save_file_required_ && action.dest == "save_file");
}

ParsedArguments Parser::parse(const std::vector<std::string>& args, std::ostream& out,
                              std::ostream& err) const {
    // Usage errors from any stage end here: usage and message go to err, and the exit status is 2.
    try {
        return ParseRun(*this, args, out).run();
    } catch (const UsageError& error) {
        err << format_usage() << PROGRAM_NAME << ": error: " << error.message << '\n';
        err.flush();
        throw ProcessExit{2};
    }
}

std::string Parser::format_usage(std::optional<int> columns) const {
    return SmartFormatter(columns.value_or(terminal_columns())).format_usage(*this);
}

std::string Parser::format_help(std::optional<int> columns) const {
    return SmartFormatter(columns.value_or(terminal_columns())).format_help(*this);
}

// Only the very first word is looked at, so "web" or "save" after an option does not change the
// parser. Without arguments, a frozen start drops both positionals, which makes an empty command
// line valid.
Parser create_parser(const std::vector<std::string>& args, bool frozen) {
    const bool bare_executable = frozen && args.empty();
    const bool web_first = !args.empty() && args.front() == "web";
    const bool save_first = !args.empty() && args.front() == "save";
    return Parser(!bare_executable, !bare_executable && !web_first, save_first);
}

ParsedArguments parse_arguments(const std::vector<std::string>& args, bool frozen,
                                std::ostream& out, std::ostream& err) {
    return create_parser(args, frozen).parse(args, out, err);
}

ParsedArguments parse_arguments(const std::vector<std::string>& args, bool frozen) {
    return parse_arguments(args, frozen, std::cout, std::cerr);
}

}  // namespace tunara
