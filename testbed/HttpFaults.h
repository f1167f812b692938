#pragma once
// Socket-level faults of an HTTP connection that the server library does not offer itself.
namespace testbed {

// The descriptor of this process's TCP connection between the two loopback ports; -1 when none.
int FindConnectionSocket(int localPort, int remotePort);

// Ends the connection without a byte of reply: an orderly close (FIN) or a reset (RST).
// The descriptor stays open for its owner, who then finds the connection gone.
bool CloseWithoutReply(int fd);
bool ResetConnection(int fd);

// Shuts down every connection this process accepted on the listening port.
void ShutdownServerConnections(int localPort);

}  // namespace testbed
