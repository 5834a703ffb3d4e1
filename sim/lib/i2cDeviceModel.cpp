/*
 * Defines the virtual destructor, so deleting through the base reaches the subclass.
 */
#include "i2cDeviceModel.h"

i2cDeviceModel::~i2cDeviceModel() = default;
