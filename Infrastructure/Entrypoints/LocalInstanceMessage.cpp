#include "Infrastructure/Entrypoints/LocalInstanceMessage.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/ProtocolContractError.h"

namespace LQBatchRename {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::ProtocolContractError;

std::string LocalInstanceMessage::encode() const {
    JSONObject object{{"schema_version", 1}, {"kind", std::string(BatchRenameCore::rawValue(kind))}};
    if (kind == Kind::openURL) object.emplace("url", url);
    return BatchRenameCore::encodeCanonicalJSON(object);
}

LocalInstanceMessage LocalInstanceMessage::decode(std::string_view bytes) {
    // The frame already bounds the size; a message is one flat object.
    const BatchRenameCore::JSONValue value = BatchRenameCore::parseJSON(bytes, {bytes.size(), 2});
    const JSONObjectReader reader(value);
    reader.rejectUnknownKeys({"schema_version", "kind", "url"});
    if (const std::int64_t version = reader.requiredInt64("schema_version"); version != 1) {
        throw ProtocolContractError::unsupportedSchemaVersion(version);
    }
    LocalInstanceMessage message;
    message.kind = reader.requiredEnum<Kind>("kind");
    const std::optional<std::string> url = reader.optionalString("url");
    if (message.kind == Kind::activate) {
        if (reader.find("url") != nullptr) throw ProtocolContractError::invalidValue("url");
        return message;
    }
    if (!url || url->empty()) throw ProtocolContractError::invalidValue("url");
    message.url = *url;
    return message;
}

} // namespace LQBatchRename
