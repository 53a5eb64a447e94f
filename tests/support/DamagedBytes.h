#pragma once

#include "Packages/Support/ColdBytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace LQBatchRename::TestSupport {

// Checks a reader of bytes kept out of memory against every damage of `bytes` (what its writer
// wrote): each cut refuses, as does a byte too many, and every single byte flipped or overwritten is
// either refused with ColdBytesUnreadable or read as something; nothing else may escape. `read`
// reads its argument whole, so that under the sanitizers nothing is read beyond its end.
template <typename Read>
void expectDamagedBytesRefusedOrRead(const std::string& bytes, Read read) {
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_THROW(read(std::string_view(bytes).substr(0, size)), BatchRenameCore::ColdBytesUnreadable)
            << "cut to " << size;
    EXPECT_THROW(read(bytes + '\0'), BatchRenameCore::ColdBytesUnreadable) << "a byte too many";
    const auto readsOrRefuses = [&](const std::string& damaged) {
        try {
            read(damaged);
        } catch (const BatchRenameCore::ColdBytesUnreadable&) {
        }
    };
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (const unsigned char flip : {0x01, 0x80, 0xff}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ flip);
            EXPECT_NO_THROW(readsOrRefuses(damaged)) << "byte " << at << " flipped by " << int(flip);
        }
        for (const unsigned char value : {0x00, 0x01, 0x7f, 0xff}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(value);
            EXPECT_NO_THROW(readsOrRefuses(damaged)) << "byte " << at << " set to " << int(value);
        }
    }
}

} // namespace LQBatchRename::TestSupport
