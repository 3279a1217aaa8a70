#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/status.h"
#include "server/server_param.h"

// The TCP server: a listening socket on the record's address (every local
// IPv4 address unless one is given; one on 127.0.0.1 and one on ::1 when
// the record asks for the loopback pair) and one server thread per run, which
// accepts the connections from all of the run's sockets and puts them in
// their waiting line (server/waiting_line.h). Each session slot (one, or the
// record's session limit) serves the waiting connections on a thread of its
// own, one after another in the order they came, in a work folder of its
// own. Connections are accepted while every slot is busy too, so that each
// one's upload deadline counts from its accept; one from an address that
// already holds the record's per-address limit is then closed at once,
// unread.
// Connections from peers the record's filter does not allow are closed at
// once, unread.
namespace quarnelle {

// Results of StartServer.
constexpr int kServerStarted = 1;
constexpr int kServerNoToolPath = -4;
// The listen address is not an IP address, the socket cannot be created,
// bound or made to listen, or the run's thread cannot be started.
constexpr int kServerNoSocket = -5;
constexpr int kServerNoNetwork = -9;
constexpr int kServerNoWorkFolder = -11;

constexpr std::chrono::milliseconds kStopPause{500};

// Begins a run: starts the networking library, listens on the record's
// address and port, and starts the run's thread with its own copy of the
// record's filter. After a failure nothing new is left open, and `cause`
// (when given) names the step that failed and why, e.g. "bind: Address
// already in use"; it is ok after a start.
// When a run is current, the new one takes its place without the port ever
// being free for another program: it takes the current run's socket over,
// never closed, when the record asks for the same address and port (or for
// port 0), and otherwise binds and listens on a new socket before the
// current run is stopped and its socket closed. When the new run cannot
// start, the current one goes on serving as it was. A socket passed with
// ListenOnPassedSocket is taken over by every run, whatever the record asks.
// Each run has its own stop flag, so a thread of an earlier run that is
// still in a session never accepts on, closes or releases anything of a
// later run. The connections waiting for a session go over to the new run
// with the socket, and are closed with it when the new run listens on
// another.
int StartServer(ServerParam& param, platform::Status* cause = nullptr);

// Ends the current run, if any: sets its stop flag, and shuts down and
// closes its listening socket (unless it was passed), which wakes its thread
// if it waits for a connection, and closes the connections waiting in its
// line with it, as the system would those in its backlog (those of a passed
// socket wait for the next run); then sleeps `pause`. A session in progress
// is not interrupted: its thread ends when the session is over. Does not
// wait for the thread.
void StopServer(ServerParam& param, std::chrono::milliseconds pause = kStopPause);

// Makes every later run listen on `socket`, bound and listening already, as
// the service manager passes it (platform/service_socket.h), instead of on
// the record's address and port. The record owns it from now on: StopServer
// leaves it open, so that a later start serves on it again, and the
// tear-down closes it.
void ListenOnPassedSocket(ServerParam& param, platform::SocketHandle socket);
// The same for several sockets (one per ListenStream= line), all served by
// each run.
void ListenOnPassedSockets(ServerParam& param, const std::vector<platform::SocketHandle>& sockets);

// The addresses a run of the record listens on, a socket each: the loopback
// pair (leaving out ::1 where the machine cannot bind it, for want of IPv6,
// so that such a machine is still served on 127.0.0.1), the record's
// address, or every IPv4 address. False when the record's address is not one.
bool AddressesToListenOn(const ServerParam& param, std::vector<platform::IpAddress>& addresses);

// The port the current run listens on (the one the system chose when the
// record's port is 0), or 0 when no run is current.
int BoundPort(const ServerParam& param);

// The addresses the current run listens on, one per socket, or none when no
// run is current.
std::vector<platform::IpAddress> BoundAddresses(const ServerParam& param);

// The same as text ("0.0.0.0", "127.0.0.1 and ::1"), or empty when no run
// is current.
std::string BoundAddress(const ServerParam& param);

// How many sessions of every run, the current one and those stopped whose
// sessions go on, are in progress now. The owner's thread only.
int SessionsInProgress(const ServerParam& param);

// Takes the next connection from `listening` as a run's thread does: one
// the system probes while it is idle (platform::KeepConnectionAlive), so
// that a client that vanished without closing ends its session instead of
// holding the server until its idle limit, or for ever without one. Empty
// when accepting fails; the peer as platform::Accept gives it.
platform::Socket AcceptConnection(platform::SocketHandle listening, std::string* peer,
                                  platform::IpAddress* peerAddress);

// The body of a run's thread: the accept loop until it finds the run's stop
// flag set, then a wait for the run's sessions to end. Returns the result of
// releasing the networking library. Tests the flag before each accept, under
// the listening socket's lock, and while it waits for room in the line.
int ServerThreadProc(std::shared_ptr<ServerRun> run);

}  // namespace quarnelle
