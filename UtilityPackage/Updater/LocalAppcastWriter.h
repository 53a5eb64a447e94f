#pragma once

#include "UtilityPackage/Updater/LocalAppcastWriting.h"

#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
}

namespace Utility {

struct BriscoAppcastItem;

// The XML namespace the feed binds to the prefix "brisco"; the update engine reads the feed's
// extension elements and attributes in this namespace.
inline constexpr std::string_view kBriscoXMLNamespaceURI = "urn:lqbatchrename:xml-namespaces:brisco";

// Writes the feed file `fileName` into a folder. An immutable value: writing depends only on its
// fields, the item and the folder. The composition makes one with "appcast.xml", "Utility Updates"
// and the system's calls.
struct LocalAppcastWriter final : LocalAppcastWriting {
    std::string fileName;
    std::string channelTitle;
    // The calls that create the folder and write the file; not owned, outlives the writer.
    LQBatchRename::Infrastructure::FileSystemCalling* fileManager = nullptr;

    LocalAppcastWriter(std::string fileName, std::string channelTitle,
                       LQBatchRename::Infrastructure::FileSystemCalling& fileManager);

    // In order: validates the item (BriscoUpdateMetadataValidator; nothing touched on failure);
    // creates the folder with its missing parents (an existing folder is fine; any other failure
    // is thrown as std::system_error with the call's errno); builds the text, which must be valid
    // UTF-8 (localAppcastUnavailable otherwise, nothing written); writes it durably
    // and atomically (a temporary file in the folder, synced, renamed over `fileName`, folder
    // synced), so an earlier feed stays whole when the write fails. A `directoryURL` that is not a
    // file URL, or a file name that is not one path component, throws std::system_error(EINVAL).
    // Returns the folder's URL with `fileName` appended.
    std::string writeAppcast(const BriscoAppcastItem& item, const std::string& directoryURL) const override;

    // The feed text, without validation: an RSS 2.0 document with one channel and one item, lines
    // joined by "\n" with none after the closing "</rss>"; string values XML-escaped ("&" first,
    // then '"', "'", "<", ">"), the date as "Tue, 02 Jan 2024 03:04:05 +0000" in UTC. The release
    // notes are cut at a whole character where the feed would pass kLocalAppcastMaxBytes.
    static std::string appcastXML(const BriscoAppcastItem& item, std::string_view channelTitle);

private:
    static std::string appcastXML(const BriscoAppcastItem& item, std::string_view channelTitle,
                                  std::string_view escapedNotes);
};

} // namespace Utility
