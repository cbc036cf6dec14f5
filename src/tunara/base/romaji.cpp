#include "tunara/base/romaji.hpp"

#include "tunara/base/utf8.hpp"

extern "C" {
#include <libkakasi.h>
}

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tunara {
namespace {

// The dictionary library only speaks EUC-JP reliably (its UTF-8 mode breaks
// on half-width kana), so text goes there and back through iconv.
class EucJp {
public:
    EucJp() : to_(iconv_open("EUC-JP", "UTF-8")), from_(iconv_open("UTF-8", "EUC-JP")) {
        if (to_ == invalid() || from_ == invalid()) {
            throw std::runtime_error("iconv cannot convert between UTF-8 and EUC-JP");
        }
    }

    // nullopt when the text has a character EUC-JP lacks.
    std::optional<std::string> encode(std::string_view utf8) { return convert(to_, utf8); }
    std::string decode(std::string_view euc) {
        auto text = convert(from_, euc);
        return text ? *text : std::string();
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

    static std::optional<std::string> convert(iconv_t cd, std::string_view in) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
        std::string out(in.size() * 4 + 8, '\0');
        char* in_ptr = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        char* out_ptr = out.data();
        std::size_t out_left = out.size();
        if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        out.resize(out.size() - out_left);
        return out;
    }

    iconv_t to_;
    iconv_t from_;
};

struct Converter {
    std::mutex mutex;
    std::optional<EucJp> iconv;
    bool ready = false;
};

Converter& converter() {
    static Converter instance;
    return instance;
}

// Call with the converter's mutex held.
std::string convert_euc(Converter& c, const std::string& euc) {
    if (!c.ready) {
        // Hepburn romaji for kanji, hiragana, katakana and JIS symbols,
        // words split by blanks. The options are process-wide.
        const char* options[] = {"kakasi", "-ieuc", "-oeuc", "-Ja", "-Ha", "-Ka", "-ka", "-Ea", "-s"};
        kakasi_getopt_argv(static_cast<int>(std::size(options)), const_cast<char**>(options));
        c.ready = true;
    }
    std::vector<char> input(euc.begin(), euc.end());
    input.push_back('\0');
    char* result = kakasi_do(input.data());
    if (result == nullptr) {
        return {};
    }
    std::string out = c.iconv->decode(result);
    kakasi_free(result);
    return out;
}

bool is_vowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

// The converter writes the long-vowel mark as "^"; a doubled vowel keeps the
// word in one piece.
std::string lengthen_vowels(const std::string& romaji) {
    std::string out;
    out.reserve(romaji.size());
    for (const char ch : romaji) {
        if (ch == '^') {
            if (!out.empty() && is_vowel(out.back())) {
                out.push_back(out.back());
            }
            continue;
        }
        out.push_back(ch);
    }
    return out;
}

void append_word(std::string& out, const std::string& word) {
    if (word.empty()) {
        return;
    }
    if (!out.empty() && out.back() != ' ') {
        out.push_back(' ');
    }
    out += word;
}

}  // namespace

std::string japanese_to_romaji(std::string_view text) {
    Converter& c = converter();
    std::lock_guard lock(c.mutex);
    if (!c.iconv) {
        c.iconv.emplace();
    }
    std::string out;
    if (auto euc = c.iconv->encode(text)) {
        return lengthen_vowels(convert_euc(c, *euc));
    }
    // Some character has no EUC-JP form: convert the pieces that have one
    // and keep the others for the caller's transliteration.
    const std::u32string code_points = decode_utf8(text);
    std::string pending;
    const auto flush = [&] {
        if (!pending.empty()) {
            const auto euc = c.iconv->encode(pending);
            append_word(out, euc ? lengthen_vowels(convert_euc(c, *euc)) : pending);
            pending.clear();
        }
    };
    for (const char32_t cp : code_points) {
        std::string one;
        append_utf8(one, cp);
        if (c.iconv->encode(one)) {
            pending += one;
        } else {
            flush();
            append_word(out, one);
        }
    }
    flush();
    return out;
}

}  // namespace tunara
