// The program's entry point: start-up and the event loop, nothing else.
#include "program/run.h"

int main() {
    program::run();
}
