// kelpo: a full-screen terminal viewer for one AT Protocol account's repository.
#include "cmd/root.h"

int main(int argc, char** argv) { return kelpo::cmd::Execute(argc, argv); }
