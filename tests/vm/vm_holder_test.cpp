/*
 * Checks how ovm::VmHolder hands out, replaces and releases a virtual machine and its peripherals.
 * The stubs do no work; their destructors append a name to a vector the test owns, so release
 * order can be compared. Reference counts show whether the holder has let go of an object. The
 * last test reads from several threads while the contents change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vm/result_codes.h"
#include "vm/vm_holder.h"

namespace {

using ovm::IVirtualMachine;
using ovm::IVirtualMachinePeripheral;

// Records its own destruction so that the holder's release order shows.
class RecordingVm final : public IVirtualMachine {
 public:
  explicit RecordingVm(std::vector<std::string>* order) : order_(order) {}
  ~RecordingVm() override {
    if (order_) order_->push_back("vm");
  }
  int32_t Initialize() override { return ovm::kResultOk; }
  void Dispose() override {}
  int32_t CreateVMNetWork() override { return ovm::kResultOk; }
  int32_t CreateVMRuntimeWorker() override { return ovm::kResultOk; }
  int32_t RunHcsVM() override { return ovm::kResultOk; }
  int32_t Shutdown() override { return ovm::kResultOk; }
  ovm::VmStatus GetStatus() override { return ovm::VmStatus::kNew; }
  bool IsValid() override { return true; }
  bool IsRunning() override { return false; }

 private:
  // Not owned, and null when a test has no interest in the order. When set, the vector must
  // outlive this object, since the destructor writes to it.
  std::vector<std::string>* order_;
};

class RecordingPeripheral final : public IVirtualMachinePeripheral {
 public:
  RecordingPeripheral(std::vector<std::string>* order, std::string name)
      : order_(order), name_(std::move(name)) {}
  ~RecordingPeripheral() override {
    if (order_) order_->push_back(name_);
  }
  int32_t Initialize(bool) override { return ovm::kResultOk; }
  void Dispose() override {}
  int32_t Start() override { return ovm::kResultOk; }
  int32_t Stop() override { return ovm::kResultOk; }
  bool IsValid() override { return true; }
  bool IsRunning() override { return false; }
  const char* GetName() override { return name_.c_str(); }

 private:
  std::vector<std::string>* order_;
  std::string name_;
};

TEST(VmHolderTest, InstanceIsOneObject) {
  EXPECT_EQ(&ovm::VmHolder::Instance(), &ovm::VmHolder::Instance());
}

TEST(VmHolderTest, VmIsSetReadAndReset) {
  ovm::VmHolder holder;
  EXPECT_EQ(holder.GetVm(), nullptr);
  auto vm = std::make_shared<RecordingVm>(nullptr);
  holder.SetVm(vm);
  EXPECT_EQ(holder.GetVm(), vm);
  holder.ResetVm();
  EXPECT_EQ(holder.GetVm(), nullptr);
  // The holder dropped its reference: only ours is left.
  EXPECT_EQ(vm.use_count(), 1);
}

TEST(VmHolderTest, PeripheralsAreCopiedInOrderAndNeverNull) {
  ovm::VmHolder holder;
  auto first = std::make_shared<RecordingPeripheral>(nullptr, "first");
  auto second = std::make_shared<RecordingPeripheral>(nullptr, "second");
  holder.AddPeripheral(first);
  holder.AddPeripheral(nullptr);
  holder.AddPeripheral(second);

  auto copy = holder.GetPeripherals();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0], first);
  EXPECT_EQ(copy[1], second);

  // The copy outlives the list it was taken from.
  holder.ClearPeripherals();
  EXPECT_TRUE(holder.GetPeripherals().empty());
  EXPECT_EQ(copy.size(), 2u);
  // One count is first itself, the other is copy[0]; a third would mean the holder still kept a
  // reference.
  EXPECT_EQ(first.use_count(), 2);
}

TEST(VmHolderTest, ReleasesPeripheralsBeforeTheVm) {
  // Declared outside the block, because the stubs write to it while the holder is destroyed at the
  // closing brace.
  std::vector<std::string> order;
  {
    ovm::VmHolder holder;
    // The test keeps no pointer of its own, so the holder's release is what runs the destructors.
    holder.SetVm(std::make_shared<RecordingVm>(&order));
    holder.AddPeripheral(std::make_shared<RecordingPeripheral>(&order, "Dmesg"));
    holder.AddPeripheral(std::make_shared<RecordingPeripheral>(&order, "LdtForwarder"));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Dmesg", "LdtForwarder", "vm"}));
}

// The window thread copies the VM while main-loop jobs set and reset it: each
// copy is either empty or a whole, living VM.
TEST(VmHolderTest, ConcurrentReadersSeeWholeVms) {
  ovm::VmHolder holder;
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        if (auto vm = holder.GetVm()) {
          EXPECT_TRUE(vm->IsValid());
          ++seen;
        }
        holder.GetPeripherals();
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    holder.SetVm(std::make_shared<RecordingVm>(nullptr));
    holder.AddPeripheral(std::make_shared<RecordingPeripheral>(nullptr, "p"));
    // An odd i leaves its VM in place for readers to find: the one of i = 1 stays until i = 2
    // replaces it and then resets. Clearing at multiples of 3 keeps the list at three peripherals
    // or fewer.
    if (i % 2 == 0) holder.ResetVm();
    if (i % 3 == 0) holder.ClearPeripherals();
  }
  stop = true;
  // The readers use this function's locals by reference, so they must end before those go out of
  // scope.
  for (std::thread& reader : readers) reader.join();
  EXPECT_GT(seen.load(), 0);
}

}  // namespace
