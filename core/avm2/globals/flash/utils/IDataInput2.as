package flash.utils {

internal interface IDataInput2 extends IDataInput {
}

}
