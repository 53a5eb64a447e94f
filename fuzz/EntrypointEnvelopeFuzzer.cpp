// What other processes send the running application: the entry transport's envelope and
// acknowledgement, and the local instance message. What decodes writes back to bytes that decode
// to the same value.

#include "FuzzSupport.h"
#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"
#include "Infrastructure/Entrypoints/LocalInstanceMessage.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"

using namespace LQBatchRename;

namespace {

template <class Message>
void readAndRoundTrip(std::string_view bytes) {
    LQFuzz::Expecting<EntrypointTransportErrorV1, BatchRenameCore::DecodingError,
                      BatchRenameCore::ProtocolContractError>::run([&] {
        const Message message = EntrypointTransportCodecV1::decode<Message>(bytes);
        LQFuzz::require(EntrypointTransportCodecV1::decode<Message>(EntrypointTransportCodecV1::encode(message)) == message,
                        "an entry transport message does not read back what it wrote");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    readAndRoundTrip<EntrypointTransportEnvelopeV1>(bytes);
    readAndRoundTrip<EntrypointTransportAcknowledgementV1>(bytes);
    LQFuzz::Expecting<BatchRenameCore::DecodingError, BatchRenameCore::ProtocolContractError>::run([&] {
        const LocalInstanceMessage message = LocalInstanceMessage::decode(bytes);
        LQFuzz::require(LocalInstanceMessage::decode(message.encode()) == message,
                        "a local instance message does not read back what it wrote");
    });
    return 0;
}
