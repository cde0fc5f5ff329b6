#pragma once

// Ports on 127.0.0.1 for the children the demo server starts.
namespace LoopbackPort
{

// True when a listening socket could bind the port now (a port whose old
// connections linger in TIME_WAIT counts as free, as the children bind).
bool IsFree(int port);
// A port the system hands out as free; 0 when there is none.
int Free();
// True when something accepts connections on the port.
bool Answers(int port);

} // namespace LoopbackPort
