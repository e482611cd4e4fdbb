// Branch lengths optimised one at a time (method 1 and 3).
#pragma once
