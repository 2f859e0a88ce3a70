// Program entry. Later steps of start-up are added by the tray shell.
#include <iostream>

int main() {
  std::cout << "Orvane: the program entry is not built yet." << std::endl;
  return 0;
}
