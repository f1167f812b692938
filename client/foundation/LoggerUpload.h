#pragma once
// The action log's upload over the main window's SQL gateway.
#include "client/foundation/ActionLog.h"
#include "client/foundation/GatewayClient.h"

// An upload function for TActionLog. On the user-interface thread (the upload at program end) it
// runs ExecSQL without the connection requirement and waits as that does; on another thread (the
// background uploads) it posts the statements as ExecSQLAsync does, to the first host and then the
// second, and waits for that request. True only for the gateway's own answer that is not "-1", so
// that a refused upload keeps its entries. The gateway must outlive the action log.
TActionLog::TUploadFn LoggerUpload(TGatewayClient& gateway);
