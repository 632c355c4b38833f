module zorvane

go 1.19
