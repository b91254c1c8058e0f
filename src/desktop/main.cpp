#include "desktop/run.h"

// desktop_entry: the program is `run` and nothing else.
int main() {
    desktop::run();
}
