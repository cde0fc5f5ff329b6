#include "server/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace
{

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int BindLoopback(int port)
{
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return -1;
    const int reuse = 1;
    // The result of setsockopt is ignored; bind alone decides the outcome.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = LoopbackAddress(port);
    if (bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

} // namespace

namespace LoopbackPort
{

bool IsFree(int port)
{
    const int sock = BindLoopback(port);
    if (sock < 0)
        return false;
    close(sock);
    return true;
}

int Free()
{
    const int sock = BindLoopback(0);
    if (sock < 0)
        return 0;
    sockaddr_in address {};
    socklen_t length = sizeof address;
    // Binding port 0 let the system choose the port; after close it stays free only until another
    // program binds it.
    getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length);
    close(sock);
    return ntohs(address.sin_port);
}

bool Answers(int port)
{
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return false;
    sockaddr_in address = LoopbackAddress(port);
    const bool ok = connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(sock);
    return ok;
}

bool StartOnFreePort(int preferredPort, const std::string &child,
    const std::function<bool(int port)> &tryPort, std::string &error)
{
    // The preferred port is used only on the first attempt and only when free; all other attempts
    // use Free(). After five failed tryPort calls the result is false, with whatever error tryPort
    // left.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = attempt == 0 && preferredPort > 0 && IsFree(preferredPort) ? preferredPort : Free();
        if (port == 0) {
            error = "no free loopback port for " + child;
            return false;
        }
        if (tryPort(port))
            return true;
    }
    return false;
}

} // namespace LoopbackPort
