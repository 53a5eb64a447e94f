#pragma once

// What one document write asks for: an extraction table (rows of chosen name fields) to be
// written as one .xlsx, .docx or .txt document, or one new document of a given kind. These
// values are passed in memory; their JSON form (camelCase keys, enumerations as raw values,
// unknown keys ignored) is part of the contract and round-trips to an equal value.

#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Infrastructure/Documents/Contracts/WorkbookContracts.h"
#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace LQBatchRename::Infrastructure {

// The table to write. As the extraction bridge builds it: one row per item in `ordering`
// order, row k (from 0) numbered k + 2; every row holds one text cell per entry of `fields`,
// in that order, with that field key and column number (from 1).
struct ExtractionSpec {
    static constexpr std::int64_t schemaVersionCurrent = 1;

    std::int64_t schemaVersion = schemaVersionCurrent;
    std::vector<std::string> fields;   // column keys in column order
    std::vector<std::string> ordering; // item identifiers in document order
    std::string outputName;            // file name, extension included
    ExtractionOutputFormat format = ExtractionOutputFormat::xlsx;
    std::string targetGrantID;         // the folder grant the document is written under

    BatchRenameCore::JSONValue toJSON() const;
    static ExtractionSpec fromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});
    friend bool operator==(const ExtractionSpec&, const ExtractionSpec&) = default;
};

// One new document of a given kind.
struct CreationSpec {
    static constexpr std::int64_t schemaVersionCurrent = 1;

    std::int64_t schemaVersion = schemaVersionCurrent;
    CreationOutputKind outputKind = CreationOutputKind::txt;
    std::optional<std::string> templateReference; // left out of the JSON when absent
    std::int64_t count = 1;
    std::string namingPattern;
    std::string targetGrantID;

    BatchRenameCore::JSONValue toJSON() const;
    static CreationSpec fromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});
    friend bool operator==(const CreationSpec&, const CreationSpec&) = default;
};

// Either case of a document write. JSON: {"extraction": {"_0": spec, "rows": [...]}} or
// {"creation": {"_0": spec}}; decoding an object holding neither or both keys fails with
// DecodingError::typeMismatch "Invalid number of keys found, expected one.".
class DocumentWriteRequest {
public:
    struct Extraction {
        ExtractionSpec spec;
        std::vector<WorkbookRow> rows;
        friend bool operator==(const Extraction&, const Extraction&) = default;
    };
    struct Creation {
        CreationSpec spec;
        friend bool operator==(const Creation&, const Creation&) = default;
    };

    static DocumentWriteRequest extraction(ExtractionSpec spec, std::vector<WorkbookRow> rows);
    static DocumentWriteRequest creation(CreationSpec spec);

    bool isExtraction() const { return std::holds_alternative<Extraction>(m_payload); }
    // The payload of the case, or null for the other case.
    const Extraction* asExtraction() const { return std::get_if<Extraction>(&m_payload); }
    const Creation* asCreation() const { return std::get_if<Creation>(&m_payload); }

    BatchRenameCore::JSONValue toJSON() const;
    static DocumentWriteRequest fromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});

    friend bool operator==(const DocumentWriteRequest&, const DocumentWriteRequest&) = default;

private:
    explicit DocumentWriteRequest(std::variant<Extraction, Creation> payload) : m_payload(std::move(payload)) {}
    std::variant<Extraction, Creation> m_payload;
};

} // namespace LQBatchRename::Infrastructure
