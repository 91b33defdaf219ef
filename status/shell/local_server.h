// A named local server for a single-instance test.
#pragma once

class QLocalServer;

// The server that create_local_server listens on, or null.
extern QLocalServer* m_localServer;

// 1 when a server of that name answers, else 0 after listening on it
// (m_localServer, a child of the application object). Call it in the
// application object's thread.
int create_local_server(const char* name);
