#include "core/startup.h"
#include "host/frontend.h"

int main(int argc, char** argv) {
    install_x11_frontend();
    return run_program(argc, argv);
}
