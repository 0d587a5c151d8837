#include "platform/machine/Decoders.h"
#include "platform/machine/Machine.h"

namespace machine {
void RegisterStorageQueryDecoders(Machine&) {}
}  // namespace machine
