/*
 * Pins down the values and JSON forms of the creation domain: enumerations, batch and item
 * requests, template payloads and the shared content bytes. Requests are encoded to canonical text
 * and compared character by character, then decoded again, while malformed input must fail with a
 * particular DecodingError case. The last tests deal with content bytes, whose copies share one
 * buffer and the digest computed for it.
 */
#include "Features/Creation/CreationDomainV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/SHA256.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::DigestV1;
using BatchRenameCore::encodeCanonicalJSON;
using BatchRenameCore::fromRawValue;
using BatchRenameCore::parseJSON;
using BatchRenameCore::rawValue;

// A genuine digest in lower-case hex, since DigestV1 is also built straight from it. It belongs to
// the word "template" and not to the payload bytes used further down.
const std::string kDigest = BatchRenameCore::sha256Hex("template");

// Walks all cases of E out to JSON and back. The set keeps distinct raw values, so the count fails
// both when a case is added or removed and when two cases share a raw value: seven kinds with one
// value used twice would give 6.
template <class E>
void expectRoundTripOfEveryCase(std::size_t expectedCount) {
    std::set<std::string_view> seen;
    for (E value : BatchRenameCore::allCases<E>()) {
        const BatchRenameCore::JSONValue json = toJSON(value);
        EXPECT_EQ(creationEnumFromJSON<E>(json), value) << rawValue(value);
        seen.insert(rawValue(value));
    }
    EXPECT_EQ(seen.size(), expectedCount);
    EXPECT_THROW(creationEnumFromJSON<E>(BatchRenameCore::JSONValue("not-a-case")), DecodingError);
    // A number is refused with the same error type as an unknown string.
    EXPECT_THROW(creationEnumFromJSON<E>(BatchRenameCore::JSONValue(1)), DecodingError);
}

TEST(CreationEnumerations, EveryCaseRoundTripsThroughItsRawValueAndOthersAreRefused) {
    expectRoundTripOfEveryCase<CreationOutputKindV1>(7);
    expectRoundTripOfEveryCase<CreationWritePolicyV1>(2);
    expectRoundTripOfEveryCase<CreationFailureCodeV1>(15);
    EXPECT_EQ(fromRawValue<CreationEffectDispositionV1>("replayed"), CreationEffectDispositionV1::replayed);
    // Matching is case-sensitive, so a capital letter is enough to make the value unknown.
    EXPECT_EQ(fromRawValue<CreationEffectDispositionV1>("Created"), std::nullopt);
}

TEST(CreationOutputKind, RawValuesAreExactAndDecideExtensionAndTemplate) {
    EXPECT_EQ(fromRawValue<CreationOutputKindV1>("docx"), CreationOutputKindV1::wordDocument);
    EXPECT_EQ(fromRawValue<CreationOutputKindV1>("DOCX"), std::nullopt);
    EXPECT_EQ(fromRawValue<CreationOutputKindV1>("folder"), std::nullopt);

    struct Row {
        CreationOutputKindV1 kind;
        std::optional<std::string_view> extension;
        bool needsTemplate;
    };
    // A missing extension and the need for a template are separate matters: a directory has no
    // extension and needs no template, "other" has no extension but needs one, and a PDF has a
    // fixed extension and needs one as well.
    const Row rows[] = {
        {CreationOutputKindV1::directory, std::nullopt, false},
        {CreationOutputKindV1::wordDocument, "docx", false},
        {CreationOutputKindV1::excelWorkbook, "xlsx", false},
        {CreationOutputKindV1::powerPointPresentation, "pptx", false},
        {CreationOutputKindV1::pdfDocument, "pdf", true},
        {CreationOutputKindV1::textFile, "txt", false},
        {CreationOutputKindV1::other, std::nullopt, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(requiredFileExtension(row.kind), row.extension) << rawValue(row.kind);
        EXPECT_EQ(requiresTemplate(row.kind), row.needsTemplate) << rawValue(row.kind);
    }
}

TEST(CreationRequestJSON, CanonicalFormUsesFieldNamesAndLeavesAbsentOptionalsOut) {
    CreationItemRequestV1 bare{"item-1", "g1", "a/b.docx", CreationOutputKindV1::wordDocument, std::nullopt, std::nullopt};
    // Keys come out in alphabetical order without spaces, whatever the order of the fields in the
    // struct. Absent optionals are left out rather than written as null.
    EXPECT_EQ(encodeCanonicalJSON(bare.toJSON()),
              R"({"itemID":"item-1","kind":"docx","requestedName":"a/b.docx","targetGrantID":"g1"})");

    CreationItemRequestV1 full = bare;
    full.templateReference = CreationTemplateReferenceV1{"t1", DigestV1(kDigest)};
    // Empty but present, so the key must appear in the text below.
    full.destinationPath = "";
    CreationBatchRequestV1 batch{"r1", {full}};
    EXPECT_EQ(encodeCanonicalJSON(batch.toJSON()),
              R"({"items":[{"destinationPath":"","itemID":"item-1","kind":"docx","requestedName":"a/b.docx",)"
              R"("targetGrantID":"g1","templateReference":{"expectedContentDigest":")" +
                  kDigest + R"(","referenceID":"t1"}}],"requestID":"r1"})");

    // An empty destination path is a different request from an absent one.
    CreationItemRequestV1 emptyPath = bare;
    emptyPath.destinationPath = "";
    EXPECT_NE(encodeCanonicalJSON(bare.toJSON()), encodeCanonicalJSON(emptyPath.toJSON()));

    // Decoding the fullest request shows that the nested template reference and the empty path
    // both survive the round trip.
    EXPECT_EQ(CreationBatchRequestV1::fromJSON(parseJSON(encodeCanonicalJSON(batch.toJSON()))), batch);
}

TEST(CreationRequestJSON, DecodingIgnoresUnknownKeysAndRefusesBadValues) {
    const auto decode = [](std::string_view text) { return CreationItemRequestV1::fromJSON(parseJSON(text)); };
    EXPECT_EQ(decode(R"({"itemID":"i","targetGrantID":"g","requestedName":"n","kind":"txt","extra":1})").kind,
              CreationOutputKindV1::textFile);

    struct Row {
        const char* name;
        std::string json;
        DecodingError::Case expected;
    };
    // Each row spoils one thing in an otherwise valid item. A key that is missing, a value of the
    // wrong JSON type and a value of the right type with bad contents are told apart. The digest
    // row sits inside the nested template reference, so its error must come out through the outer
    // decoding unchanged.
    const Row rows[] = {
        {"UnknownKind", R"({"itemID":"i","targetGrantID":"g","requestedName":"n","kind":"TXT"})",
         DecodingError::Case::dataCorrupted},
        {"MissingName", R"({"itemID":"i","targetGrantID":"g","kind":"txt"})", DecodingError::Case::keyNotFound},
        {"UpperCaseDigest",
         R"({"itemID":"i","targetGrantID":"g","requestedName":"n","kind":"txt","templateReference":)"
         R"({"referenceID":"t","expectedContentDigest":"ABC"}})",
         DecodingError::Case::dataCorrupted},
        {"WrongType", R"({"itemID":1,"targetGrantID":"g","requestedName":"n","kind":"txt"})",
         DecodingError::Case::typeMismatch},
    };
    for (const Row& row : rows) {
        try {
            decode(row.json);
            ADD_FAILURE() << row.name << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, row.expected) << row.name;
        }
    }
}

TEST(CreationTemplatePayload, EqualityComparesTheBytes) {
    const CreationTemplatePayloadV1 a{"t", DigestV1(kDigest), CreationContentBytesV1(std::string_view("one"))};
    CreationTemplatePayloadV1 b = a;
    EXPECT_EQ(a, b);
    // The reference ID and the digest stay equal, so the bytes alone make the difference. The
    // digest does not match either content, and the comparison does not depend on that.
    b.bytes = CreationContentBytesV1(std::string_view("two"));
    EXPECT_NE(a, b);
    b.bytes = CreationContentBytesV1(std::string_view("one"));
    EXPECT_EQ(a, b); // separately made, same content
}

TEST(CreationContentBytes, CopiesShareOneBufferAndOneDigest) {
    const CreationContentBytesV1 original(std::string_view("abc"));
    const CreationContentBytesV1 copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_TRUE(copy.sharesStorageWith(original));
    EXPECT_EQ(copy.view(), "abc");

    // Sized before the threads start, so each one writes to its own element without a lock and the
    // vector never moves.
    std::vector<const std::string*> digests(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < digests.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. The copy made here
        // is gone at the end of the statement, so the stored address stays valid only because the
        // digest lives in the buffer that original and copy still hold.
        threads.emplace_back([&, i] { digests[i] = &CreationContentBytesV1(copy).sha256Hex(); });
    }
    // All threads must be joined before their results are read.
    for (auto& thread : threads) thread.join();
    for (const std::string* digest : digests) {
        EXPECT_EQ(digest, &original.sha256Hex()); // computed once, held by the shared buffer
    }
    EXPECT_EQ(original.sha256Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(CreationContentBytesV1().sha256Hex(), BatchRenameCore::sha256Hex(""));
}

} // namespace
} // namespace LQBatchRename
