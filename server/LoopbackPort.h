#pragma once

#include <functional>
#include <string>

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
// Starts a child through tryPort on the preferred port when it is free, else
// on ports the system hands out, five tries in all: another program can take
// a port between our check and the child's bind. tryPort leaves its reason in
// error; a missing free port is said with the child's name.
bool StartOnFreePort(int preferredPort, const std::string &child,
    const std::function<bool(int port)> &tryPort, std::string &error);

} // namespace LoopbackPort
