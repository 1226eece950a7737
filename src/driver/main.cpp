/*
 * Hands the command line to runSolver and returns its exit status unchanged.
 */
#include "driver/report.h"

int main(int argc, char** argv) { return runSolver(argc, argv); }
