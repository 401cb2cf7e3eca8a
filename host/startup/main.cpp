// main.cpp - the process entry of the vandrosel program.
//
// The start-up pipeline decides the exit code; every end of the process
// goes through host_terminate (host_terminate.h).
#include "startup/host_terminate.h"
#include "startup/startup.h"

int main(int argc, char** argv) { host_terminate(host_main(argc, argv)); }
