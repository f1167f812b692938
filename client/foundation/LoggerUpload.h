#pragma once
// The action log's upload over the main window's SQL gateway.
#include "client/foundation/ActionLog.h"
#include "client/foundation/GatewayClient.h"

// The action log's uploader. ServiceSecond asks the gateway for "SELECT unix_timestamp(now())",
// its waits ended at the limit. Now runs ExecSQL without the connection requirement, its waits ended
// at the limit whether the transfer has begun or not. Background copies the host settings on the
// user-interface thread and returns work that posts the statements as ExecSQLAsync does, to the
// first host and then the second, and waits for that request; it holds no reference to the gateway.
// Both answer true only for the gateway's own answer that is not "-1", so that a refused upload
// keeps its entries. The gateway must outlive the action log.
TActionLog::TUploader LoggerUpload(TGatewayClient& gateway);
