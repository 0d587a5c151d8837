#include "platform/machine/Decoders.h"
#include "platform/machine/Machine.h"

namespace machine {
void RegisterPassThroughDecoders(Machine&) {}
}  // namespace machine
