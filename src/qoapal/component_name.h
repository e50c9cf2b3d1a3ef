// The component this copy of the platform layer writes into its reports: each deliverable builds
// its own copy (zr9_component_copies), named for it.
#pragma once

#ifndef ZR9_COMPONENT_NAME
#error "qoapal is built once per deliverable: link qoapal_<deliverable>"
#endif
