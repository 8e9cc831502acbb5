// Winsock as strict as its documentation, for the calls a test program makes through its own
// import table: Wine accepts some calls that Windows documents as errors. While an object of
// DocumentedWinsock lives:
// - recvfrom on a connected socket fails with WSAEISCONN;
// - WSAAsyncSelect with a handle that is not a window fails with WSAEINVAL;
// - connect to the any-address (0.0.0.0) fails with WSAEADDRNOTAVAIL.
// A test may also run something right after each recv that finds nothing queued, as if a
// datagram came just then (AfterEmptyRecv).
#pragma once

#include <winsock2.h>

#include <cstring>
#include <functional>

#include "tests/win/ImportTable.h"

namespace tremblet::testing {

class DocumentedWinsock {
public:
    DocumentedWinsock() {
        recvfrom_ = Replace("recvfrom", &StrictRecvfrom);
        recv_ = Replace("recv", &WatchedRecv);
        asyncSelect_ = Replace("WSAAsyncSelect", &StrictAsyncSelect);
        connect_ = Replace("connect", &StrictConnect);
    }
    ~DocumentedWinsock() {
        Restore("recvfrom", recvfrom_);
        Restore("recv", recv_);
        Restore("WSAAsyncSelect", asyncSelect_);
        Restore("connect", connect_);
        AfterEmptyRecv() = nullptr;
    }
    // Whether every call above was found in the import table and replaced.
    bool Installed() const { return recvfrom_ && recv_ && asyncSelect_ && connect_; }

    DocumentedWinsock(const DocumentedWinsock&) = delete;
    DocumentedWinsock& operator=(const DocumentedWinsock&) = delete;

    // Runs after every recv that fails with WSAEWOULDBLOCK, before it returns.
    static std::function<void()>& AfterEmptyRecv() {
        static std::function<void()> hook;
        return hook;
    }

private:
    using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);
    using RecvFn = int(WSAAPI*)(SOCKET, char*, int, int);
    using AsyncSelectFn = int(WSAAPI*)(SOCKET, HWND, u_int, long);
    using ConnectFn = int(WSAAPI*)(SOCKET, const sockaddr*, int);

    template <class Fn>
    static Fn Replace(const char* function, Fn replacement) {
        return reinterpret_cast<Fn>(
            ReplaceImport("ws2_32.dll", function, reinterpret_cast<void*>(replacement)));
    }
    template <class Fn>
    static void Restore(const char* function, Fn original) {
        if (original) {
            ReplaceImport("ws2_32.dll", function, reinterpret_cast<void*>(original));
        }
    }

    static int Fail(int error) {
        WSASetLastError(error);
        return SOCKET_ERROR;
    }

    static int WSAAPI StrictRecvfrom(SOCKET s, char* buffer, int size, int flags, sockaddr* from,
                                     int* fromSize) {
        sockaddr_in peer{};
        int peerSize = sizeof peer;
        if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0) {
            return Fail(WSAEISCONN);
        }
        return recvfrom_(s, buffer, size, flags, from, fromSize);
    }

    static int WSAAPI WatchedRecv(SOCKET s, char* buffer, int size, int flags) {
        const int got = recv_(s, buffer, size, flags);
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && AfterEmptyRecv()) {
            AfterEmptyRecv()();
            WSASetLastError(WSAEWOULDBLOCK);
        }
        return got;
    }

    static int WSAAPI StrictAsyncSelect(SOCKET s, HWND window, u_int message, long events) {
        if (!IsWindow(window)) {
            return Fail(WSAEINVAL);
        }
        return asyncSelect_(s, window, message, events);
    }

    static int WSAAPI StrictConnect(SOCKET s, const sockaddr* to, int size) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(to);
        if (address->sin_family == AF_INET && address->sin_addr.s_addr == htonl(INADDR_ANY)) {
            return Fail(WSAEADDRNOTAVAIL);
        }
        return connect_(s, to, size);
    }

    static inline RecvfromFn recvfrom_ = nullptr;
    static inline RecvFn recv_ = nullptr;
    static inline AsyncSelectFn asyncSelect_ = nullptr;
    static inline ConnectFn connect_ = nullptr;
};

}  // namespace tremblet::testing
