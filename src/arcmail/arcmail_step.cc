#include "arcmail/arcmail_step.h"

namespace zv {

// Placeholder until bundling is built: the packets stay where EXPORT left them.
void arcmail_step(command_context&, const local_time&) {}

}  // namespace zv
