#pragma once

// The fixed texts of the office packages: the XML declaration (followed by one line feed), the
// transitional namespace names and relationship types, and the content types.

#include "Packages/Support/StoredZIPArchiveV1.h"

#include <string>
#include <string_view>

namespace LQBatchRename::OOXMLPackageConstantsV1 {

inline constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

inline constexpr std::string_view contentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view packageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view officeDocumentRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view worksheetRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view spreadsheetMLNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view documentRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view wordprocessingMLNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The two defaults every package starts its content types with.
inline constexpr std::string_view defaultContentTypes =
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";

// A relationships part holding the one relationship "rId1" of `type` to `target`.
inline std::string relationshipsXML(std::string_view type, std::string_view target) {
    std::string out(declaration);
    out += "<Relationships xmlns=\"";
    out += packageRelationshipsNamespace;
    out += "\"><Relationship Id=\"rId1\" Type=\"";
    out += type;
    out += "\" Target=\"";
    out += target;
    out += "\"/></Relationships>";
    return out;
}

// A rendered part handed to the archive writer without a copy.
inline StoredZIPArchiveV1::PartView partView(std::string_view path, const std::string& xml) {
    return {path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size())};
}

} // namespace LQBatchRename::OOXMLPackageConstantsV1
