/* The HTTP entry points are part of the installed interface: see vrio/os_http.h. */
#ifndef VRIO_HTTP_OS_HTTP_FORWARD_H
#define VRIO_HTTP_OS_HTTP_FORWARD_H
#include "vrio/os_http.h"
#endif
