#include "Packages/BatchRenameCore/RuleDomain/PinnedPinyinTable.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BatchRenameCore::PinnedPinyinTable {
namespace {

constexpr char32_t kCodePointLimit = 0x110000;
constexpr std::size_t kPageBits = 8;
constexpr std::size_t kPageSize = std::size_t{1} << kPageBits;

// Code point -> syllable, as a two-level table: pages of 256 code points, allocated where the
// data has characters (about 200 pages). Entry 0 means "no syllable", otherwise id + 1.
class SyllableIndex {
public:
    SyllableIndex() {
        for (const Row& row : rows()) {
            const std::uint16_t id = internSyllable(row.syllable);
            forEachCodePoint(row.characters, [&](char32_t c) {
                std::uint16_t& entry = slot(c);
                if (entry == 0) {
                    entry = id; // the first row holding a character answers
                }
            });
        }
        std::vector<bool> overridden(kCodePointLimit, false);
        forEachOverride(overrideText(), [&](char32_t key, std::string_view value) {
            if (overridden[key]) {
                return; // the first definition wins
            }
            overridden[key] = true;
            slot(key) = internSyllable(value);
        });
    }

    std::optional<std::string_view> find(char32_t c) const {
        if (c >= kCodePointLimit) {
            return std::nullopt;
        }
        const auto& page = m_pages[c >> kPageBits];
        if (!page) {
            return std::nullopt;
        }
        const std::uint16_t entry = (*page)[c & (kPageSize - 1)];
        if (entry == 0) {
            return std::nullopt;
        }
        return std::string_view(m_syllables[entry - 1]);
    }

private:
    using Page = std::array<std::uint16_t, kPageSize>;

    std::uint16_t& slot(char32_t c) {
        auto& page = m_pages[c >> kPageBits];
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(0);
        }
        return (*page)[c & (kPageSize - 1)];
    }

    // Override values are normally table syllables; any other text gets an id of its own.
    std::uint16_t internSyllable(std::string_view syllable) {
        for (std::size_t i = 0; i < m_syllables.size(); ++i) {
            if (m_syllables[i] == syllable) {
                return static_cast<std::uint16_t>(i + 1);
            }
        }
        m_syllables.emplace_back(syllable);
        return static_cast<std::uint16_t>(m_syllables.size());
    }

    template <typename F>
    static void forEachCodePoint(std::string_view text, F&& f) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        std::int32_t i = 0;
        while (i < length) {
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            if (c >= 0) {
                f(static_cast<char32_t>(c));
            }
        }
    }

    // Pieces "key=value" joined by "|". A piece is cut once at "=", empty parts left out
    // without using up the cut; a piece that does not give two parts is skipped. The key is the
    // first code point of the first part; the value is the whole rest and may contain "=".
    template <typename F>
    static void forEachOverride(std::string_view text, F&& f) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('|', start);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view piece = text.substr(start, end - start);
            start = end + 1;

            const std::size_t keyStart = piece.find_first_not_of('=');
            if (keyStart == std::string_view::npos) {
                continue;
            }
            piece.remove_prefix(keyStart);
            const std::size_t cut = piece.find('=');
            if (cut == std::string_view::npos || cut + 1 == piece.size()) {
                continue;
            }
            const std::string_view key = piece.substr(0, cut);
            const std::string_view value = piece.substr(cut + 1);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
            std::int32_t i = 0;
            UChar32 c;
            U8_NEXT(bytes, i, static_cast<std::int32_t>(key.size()), c);
            if (c >= 0) {
                f(static_cast<char32_t>(c), value);
            }
        }
    }

    std::array<std::unique_ptr<Page>, kCodePointLimit / kPageSize> m_pages;
    std::vector<std::string> m_syllables;
};

const SyllableIndex& index() {
    static const SyllableIndex instance; // built once, on first use; thread-safe initialisation
    return instance;
}

} // namespace

std::optional<std::string_view> syllable(char32_t character) {
    return index().find(character);
}

} // namespace BatchRenameCore::PinnedPinyinTable
