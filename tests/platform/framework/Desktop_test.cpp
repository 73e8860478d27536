/*
 * Registers a TDesktopReady environment with GoogleTest during static initialisation, before any
 * test runs.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/MessageLoopSupport.h"

namespace {


const auto* const gDesktopReady = ::testing::AddGlobalTestEnvironment(new TDesktopReady);

}  // namespace
