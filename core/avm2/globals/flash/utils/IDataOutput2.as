package flash.utils {

internal interface IDataOutput2 extends IDataOutput {
}

}
