// The least a C++ program does: start and end. What wav2flash --version is
// measured against (process_bench).
int main() { return 0; }
