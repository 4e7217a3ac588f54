// The one way a symbol leaves libtovel.so: everything else is hidden.
#pragma once

#define TOVEL_EXPORT __attribute__((visibility("default")))
