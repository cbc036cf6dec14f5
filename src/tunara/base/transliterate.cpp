/*
 * Turns Unicode text into plainer Latin or ASCII forms through ICU. The three public functions
 * share a pattern: pure ASCII input is returned at once, the rest is converted to UTF-16,
 * rewritten and turned back into bytes. transliterate_to_ascii runs the script conversion first
 * and then nfkd and ascii_only, nfkd_ascii runs just those last two, and latin_to_ascii skips
 * both. A converter that cannot be created or a failed normalisation throws std::runtime_error.
 */
#include "tunara/base/transliterate.hpp"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

namespace tunara {
namespace {

// transliterate() is const and ICU serialises rule-based transliteration
// internally, so one instance serves every thread.
const icu::Transliterator& shared_transliterator(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !made) {
        throw std::runtime_error(std::string("Cannot create the transliterator ") + id + ": " +
                                 u_errorName(status));
    }
    return *made.release();  // lives for the whole process
}

const icu::Transliterator& any_to_ascii() {
    // Built on the first call that needs it; C++ runs a static's initialiser once even under
    // concurrent calls, and tries again on a later call if it threw.
    static const icu::Transliterator& instance = shared_transliterator("Any-Latin; Latin-ASCII");
    return instance;
}

const icu::Transliterator& latin_ascii() {
    static const icu::Transliterator& instance = shared_transliterator("Latin-ASCII");
    return instance;
}

icu::UnicodeString nfkd(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared normaliser, so it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("No NFKD normaliser: ") + u_errorName(status));
    }
    icu::UnicodeString out = normalizer->normalize(text, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("NFKD failed: ") + u_errorName(status));
    }
    return out;
}

std::string ascii_only(const icu::UnicodeString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.length()));
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t unit = text.charAt(i);
        // Works on UTF-16 units: both halves of a surrogate pair are above 0x80 and go, and
        // decomposed é (e plus U+0301) leaves e.
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        }
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string transliterate_to_ascii(std::string_view text) {
    // ASCII text needs no conversion, and returning here also avoids building the transliterator.
    if (is_ascii(text)) {
        return std::string(text);
    }
    icu::UnicodeString u = from_utf8(text);
    any_to_ascii().transliterate(u);
    // Symbols the transliterator keeps (™, ½ parts, emoji) get their
    // compatibility form or go.
    return ascii_only(nfkd(u));
}

std::string latin_to_ascii(std::string_view text) {
    if (is_ascii(text)) {
        return std::string(text);
    }
    icu::UnicodeString u = from_utf8(text);
    // No ascii_only afterwards: that would delete the scripts this function leaves alone.
    latin_ascii().transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string nfkd_ascii(std::string_view text) {
    if (is_ascii(text)) {
        return std::string(text);
    }
    return ascii_only(nfkd(from_utf8(text)));
}

}  // namespace tunara
