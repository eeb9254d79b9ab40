// The socket layer's codes for a connection that was reset or refused: the
// same values are last-error values of the port paths and answers of the
// socket-library stand-in, so they are defined once for both.
#pragma once

constexpr int WSAECONNRESET = 10054;
constexpr int WSAECONNREFUSED = 10061;
