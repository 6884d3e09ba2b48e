#pragma once

// A target whose connections speak to an emulated device in this process instead of a serial port.

#include "comm/transport/LoopbackTransport.h"
#include "workflow/InterfaceCatalogue.h"

namespace quorix {

template <typename Device>
ConnectionContext LoopbackTo(Device& device) {
  ConnectionContext context;
  context.serialLine = [&device] { return LoopbackTransport::To(device); };
  return context;
}

}  // namespace quorix
