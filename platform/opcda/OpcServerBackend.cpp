#include "OpcServerBackend.h"

OpcServerBackend::~OpcServerBackend() = default;
