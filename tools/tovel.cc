// The launcher: hands its command line to the library and exits with what it returns.
extern "C" int __Main(int argc, char** argv);

int main(int argc, char** argv) { return __Main(argc, argv); }
