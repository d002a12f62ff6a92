#pragma once

// The whole public interface of msgbus.dll.
#include "msgbus/ids.h"
#include "msgbus/ipc_manager.h"
#include "msgbus/querier.h"
#include "msgbus/receiver.h"
#include "msgbus/responser.h"
#include "msgbus/sender.h"
#include "msgbus/transport.h"
